'use strict';
// Small WAV reading and writing for the tests: 16-bit PCM or 32-bit float, mono or
// interleaved; samples come back as floats of channel 0.
const fs = require('node:fs');

function readWav(file) {
  const bytes = fs.readFileSync(file);
  let offset = 12;
  let format;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('ascii', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === 'fmt ') {
      format = {
        tag: bytes.readUInt16LE(body), channels: bytes.readUInt16LE(body + 2),
        rate: bytes.readUInt32LE(body + 4), bits: bytes.readUInt16LE(body + 14),
      };
    } else if (id === 'data') {
      const step = (format.bits / 8) * format.channels;
      const count = Math.floor(Math.min(size, bytes.length - body) / step);
      const samples = new Float32Array(count);
      const isFloat = format.tag === 3 || (format.tag === 0xFFFE && format.bits === 32);
      for (let i = 0; i < count; ++i) {
        const at = body + i * step;
        samples[i] = isFloat ? bytes.readFloatLE(at) : bytes.readInt16LE(at) / 32768;
      }
      return { ...format, samples };
    }
    offset = body + size + (size % 2);
  }
  throw new Error(`${file}: no data chunk`);
}

function writeWav16(file, samples, rate) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((x, i) => data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x * 32767))), i * 2));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

function rms(samples, from = 0, to = samples.length) {
  let sum = 0;
  for (let i = from; i < to; ++i) sum += samples[i] * samples[i];
  return Math.sqrt(sum / Math.max(1, to - from));
}

// The lag (0..maxLag) at which `delayed` best matches `reference`, and the ratio of
// the reference's energy to the difference's energy there, in dB.
function alignment(reference, delayed, maxLag) {
  let best = 0;
  let bestScore = -Infinity;
  const span = Math.min(reference.length, delayed.length - maxLag);
  for (let lag = 0; lag <= maxLag; ++lag) {
    let score = 0;
    for (let i = 0; i < span; ++i) score += reference[i] * delayed[i + lag];
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  let signal = 0;
  let error = 0;
  const overlap = Math.min(reference.length, delayed.length - best);
  for (let i = 0; i < overlap; ++i) {
    signal += reference[i] * reference[i];
    error += (delayed[i + best] - reference[i]) ** 2;
  }
  return { lag: best, snrDb: 10 * Math.log10(signal / Math.max(error, 1e-20)), overlap };
}

module.exports = { readWav, writeWav16, rms, alignment };
