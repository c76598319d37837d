'use strict';
// Destroy with running graphs leaves nothing behind that keeps node alive: the
// process ends on its own, with the event loop empty.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { tempFolder, initConfig, runNode, frameSpec, graphSpec, processor, media, MediaType,
  ProcessorType } = require('./support/media');

test('node exits on its own after Destroy with running graphs and callbacks', (t) => {
  const folder = tempFolder('exit');
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const run = runNode(`
    const sim = require('nivra-sim');
    const m = require('wz-media-sp');
    sim.installVirtualDevice();
    const ok = (value) => { if (value !== 0 && value.err !== 0) throw new Error('failed: ' + JSON.stringify(value)); };
    ok(m.Initialize(${JSON.stringify(initConfig(folder, { logLevel: 2 }))}, () => {}));
    const cb = () => {};
    ok(m.CreateGraph(${JSON.stringify(graphSpec('tone'))}, ${JSON.stringify(frameSpec())},
      ${JSON.stringify(media(MediaType.Generator))},
      [{ ...${JSON.stringify(processor('nc', ProcessorType.NC, { parameters: { ncModel: 'nc' } }))},
         callbacks: [{ name: 'streamStats', callback: cb }] }],
      ${JSON.stringify(media(MediaType.NivraAudioDevice))}));
    ok(m.CreateGraph({ ...${JSON.stringify(graphSpec('second'))}, callbacks: [{ name: 'GraphErrorCB', callback: cb }] },
      ${JSON.stringify(frameSpec())}, ${JSON.stringify(media(MediaType.Generator))},
      ${JSON.stringify([processor('vol', ProcessorType.VOL)])}, null));
    ok(m.StartGraph('tone', 'a'));
    ok(m.StartGraph('second', 'b'));
    setTimeout(() => { ok(m.Destroy()); console.log('destroyed'); }, 200);`, { timeoutMs: 20000 });
  assert.strictEqual(run.signal, null, `node did not end on its own: ${run.stderr}`);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.match(run.stdout, /destroyed/);
});
