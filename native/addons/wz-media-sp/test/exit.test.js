'use strict';
// How a process with running graphs ends: after Destroy, nothing is left behind that
// keeps node alive or logs; without Destroy, the addon stops its graphs and devices
// itself on the way out, whichever way that is.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { tempFolder, initConfig, logLines, runNode, frameSpec, graphSpec, processor, media, MediaType,
  ProcessorType } = require('./support/media');

const folder = tempFolder('exit');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));

const ok = "const ok = (value) => { if (value !== 0 && value.err !== 0) throw new Error('failed: ' + JSON.stringify(value)); };";

test('node exits on its own after Destroy with running graphs and callbacks, and nothing logs after it', () => {
  const logFolder = fs.mkdtempSync(path.join(folder, 'destroy-'));
  const run = runNode(`
    const sim = require('nivra-sim');
    const m = require('wz-media-sp');
    sim.installVirtualDevice();
    ${ok}
    ok(m.Initialize(${JSON.stringify(initConfig(logFolder, { logLevel: 2 }))}, () => {}));
    const cb = () => {};
    ok(m.CreateGraph(${JSON.stringify(graphSpec('tone', { parameters: { streamAvailabilityCheckInterval: 50 } }))},
      ${JSON.stringify(frameSpec())}, ${JSON.stringify(media(MediaType.Generator))},
      [{ ...${JSON.stringify(processor('nc', ProcessorType.NC, { parameters: { ncModel: 'nc' } }))},
         callbacks: [{ name: 'streamStats', callback: cb }] }],
      ${JSON.stringify(media(MediaType.NivraAudioDevice))}));
    ok(m.CreateGraph({ ...${JSON.stringify(graphSpec('second'))}, callbacks: [{ name: 'GraphErrorCB', callback: cb }] },
      ${JSON.stringify(frameSpec())}, ${JSON.stringify(media(MediaType.Generator))},
      ${JSON.stringify([processor('vol', ProcessorType.VOL)])}, null));
    ok(m.StartGraph('tone', 'a'));
    ok(m.StartGraph('second', 'b'));
    setTimeout(() => {
      ok(m.Destroy());
      console.log('destroyed');
      // Long enough for a timer or a processing thread that outlived Destroy to log.
      setTimeout(() => {}, 300);
    }, 200);`, { timeoutMs: 20000 });
  assert.strictEqual(run.signal, null, `node did not end on its own: ${run.stderr}`);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(run.stdout.split('destroyed\n')[1], '', 'output after Destroy');
  assert.strictEqual(run.stderr, '');
  const lines = logLines(path.join(logFolder, 'media.log'));
  assert.strictEqual(lines.at(-1).text, 'SPAPI::GlobalDestroy(). API destroyed.');
});

// Graphs over the virtual device (and a generator), or over the machine's own
// microphone and speakers.
const devices = {
  virtual: {
    world: 'sim.installVirtualDevice();',
    graphs: [
      [graphSpec('out'), frameSpec(), media(MediaType.Generator), [processor('vol', ProcessorType.VOL)],
        media(MediaType.NivraAudioDevice)],
      [graphSpec('in'), frameSpec(48000), media(MediaType.NivraAudioDevice), [processor('vol', ProcessorType.VOL)],
        null],
    ],
  },
  system: {
    world: `sim.loadWorld({ endpoints: [
      { id: 'mic', name: 'Microphone', flow: 'capture', default: true, state: 'active',
        format: { type: 'float', bits: 32, validBits: 32, rate: 48000, channels: 1, extensible: true },
        source: { generator: 'sine', frequency: 440, amplitude: 0.5 } },
      { id: 'speaker', name: 'Speakers', flow: 'render', default: true, state: 'active',
        format: { type: 'float', bits: 32, validBits: 32, rate: 48000, channels: 2, extensible: true } }] });`,
    graphs: [
      [graphSpec('call'), frameSpec(48000), media(MediaType.SystemAudioDevice),
        [processor('vol', ProcessorType.VOL)], media(MediaType.SystemAudioDevice, 'speaker')],
    ],
  },
};

const ways = [
  ['at the end of the script', '', 0],
  ['through process.exit()', 'process.exit(3);', 3],
  ['on an uncaught exception', "throw new Error('left running');", 1],
];

for (const [deviceKind, { world, graphs }] of Object.entries(devices)) {
  for (const [way, ending, status] of ways) {
    test(`running graphs over ${deviceKind} devices stop ${way} without Destroy`, () => {
      const logFolder = fs.mkdtempSync(path.join(folder, `${deviceKind}-`));
      const run = runNode(`
        const sim = require('nivra-sim');
        const m = require('wz-media-sp');
        ${world}
        ${ok}
        ok(m.Initialize(${JSON.stringify(initConfig(logFolder, { logLevel: 2 }))}, () => {}));
        for (const graph of ${JSON.stringify(graphs)}) {
          ok(m.CreateGraph(...graph));
          ok(m.StartGraph(graph[0].id, 'stream'));
        }
        setTimeout(() => { ${ending} }, 300);`, { timeoutMs: 20000 });
      assert.strictEqual(run.signal, null, `node did not end on its own: ${run.stderr}`);
      assert.strictEqual(run.status, status, run.stderr);
      const lines = logLines(path.join(logFolder, 'media.log')).map((line) => line.text);
      for (const [spec] of graphs) {
        assert.ok(lines.some((line) => line.startsWith(`Graph::Stop(). Id: ${spec.id}, StreamId: stream`)),
          `graph ${spec.id} was stopped`);
      }
      assert.strictEqual(lines.at(-1), 'SPAPI::GlobalDestroy(). API destroyed.');
    });
  }
}
