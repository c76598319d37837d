// The recurrent suppressor of the npm package @jitsi/rnnoise-wasm, as a peer of the
// quality benchmark. It serves one signal after another over stdin and stdout, so that the
// benchmark starts Node once:
//   request:  uint32 n (little-endian), then n frames of 480 float32 samples at 48 kHz in the
//             16-bit range; n = 0 ends the process
//   answer:   the n cleaned frames, then a float64 of the nanoseconds spent in the frame calls
// Every signal gets a fresh suppressor state.
//
//   node denoise.mjs MODULE_DIR     (MODULE_DIR: the installed package's folder)
import { readSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const FRAME = 480;
const moduleDir = process.argv[2];
if (!moduleDir) {
  process.stderr.write('usage: node denoise.mjs MODULE_DIR\n');
  process.exit(2);
}
const { default: createModule } = await import(pathToFileURL(join(moduleDir, 'dist', 'rnnoise-sync.js')).href);
const wasm = createModule();
await wasm.ready;

function readExactly(bytes) {
  const buffer = Buffer.alloc(bytes);
  let done = 0;
  while (done < bytes) {
    const got = readSync(0, buffer, done, bytes - done, null);
    if (got === 0) {
      throw new Error('rnnoise peer: input ended inside a request');
    }
    done += got;
  }
  return buffer;
}

function writeAll(buffer) {
  let done = 0;
  while (done < buffer.length) {
    done += writeSync(1, buffer, done, buffer.length - done);
  }
}

const pointer = wasm._malloc(FRAME * 4);
for (;;) {
  const frames = readExactly(4).readUInt32LE(0);
  if (frames === 0) {
    break;
  }
  const input = readExactly(frames * FRAME * 4);
  const samples = new Float32Array(input.buffer, input.byteOffset, frames * FRAME);
  const state = wasm._rnnoise_create();
  let elapsed = 0n;
  for (let f = 0; f < frames; ++f) {
    // The heap view is taken per frame: a growing wasm memory replaces its buffer.
    const heap = new Float32Array(wasm.HEAPF32.buffer, pointer, FRAME);
    heap.set(samples.subarray(f * FRAME, (f + 1) * FRAME));
    const begin = process.hrtime.bigint();
    wasm._rnnoise_process_frame(state, pointer, pointer);
    elapsed += process.hrtime.bigint() - begin;
    samples.set(new Float32Array(wasm.HEAPF32.buffer, pointer, FRAME), f * FRAME);
  }
  wasm._rnnoise_destroy(state);
  const time = Buffer.alloc(8);
  time.writeDoubleLE(Number(elapsed), 0);
  writeAll(Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
  writeAll(time);
}
wasm._free(pointer);
