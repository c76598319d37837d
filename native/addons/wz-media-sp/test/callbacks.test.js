'use strict';
// Callbacks from native threads into JavaScript, and the speech-result registry
// (test-only probe module).
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const probe = require('wz-media-sp-probe');
const { collectCalls } = require('./support/events');

test('events posted from a native thread arrive in order with their values', async () => {
  const { callback, done } = collectCalls(10);
  const parameters = [{ name: 'f', value: 0.1 }, { name: 'i', value: 5n }, { name: 'w', value: 'caf\u00e9' },
    { name: 'b', value: false }];
  probe.fireCallback([{ name: 'streamStats', callback }], 'streamStats', 'nc1', parameters, 10);
  const calls = await done;
  for (const [id, values] of calls) {
    assert.strictEqual(id, 'nc1');
    const byName = Object.fromEntries(values.map((entry) => [entry.name, entry.value]));
    assert.deepStrictEqual(byName, { f: 0.10000000149011612, i: 5, w: 'caf\u00e9', b: false });
    assert.deepStrictEqual(Object.keys(values[0]), ['name', 'value']);
  }
});

test('an empty parameter map arrives as an empty array, with this undefined', async () => {
  let receiver = null;
  const { callback, done } = collectCalls(1);
  probe.fireCallback([{ name: 'cb', callback: function (...args) { receiver = this; callback(...args); } }],
    'cb', 'g1', [], 1);
  assert.deepStrictEqual(await done, [['g1', []]]);
  assert.strictEqual(receiver, undefined);
});

test('a callback that throws does not stop the next event', async () => {
  // The exception is left to the host, which reports it by its own policy.
  const { callback, done } = collectCalls(2);
  probe.fireCallback([{ name: 'cb', callback: (...args) => { callback(...args); throw new Error('from JS'); } }],
    'cb', 'g1', [], 2);
  assert.strictEqual((await done).length, 2);
});

test('speech results arrive as words and speakers; configs and the registry each reach their own function',
  async () => {
    probe.registry('clear');
    const first = collectCalls(2);
    const second = collectCalls(1);
    const config = (resultCallback) => ({
      asrModelPath: '/m/asr.qef', enablePc: false, enableItn: false, enableRepetitionRemoval: false,
      enablePiiFiltering: false, enableVad: false, diarizeInbound: false, diarizeOutbound: false,
      customVocabulary: [], enableAuxiliaryEmbeddings: false, enableBeautification: false, forceCpuInference: false,
      resultCallback,
    });
    const a = probe.convert('asrConfig', config(first.callback), 's1');
    const b = probe.convert('asrConfig', config(second.callback), 's1');
    assert.strictEqual(probe.registry('count'), 1, 'the second registration keeps the first entry');
    const result = {
      inboundWords: [],
      outboundWords: [{ start: 0.5, end: 0.75, text: 'h\u00e9llo', confidence: 0.25 }],
      inboundSpeakers: [],
      outboundSpeakers: [{ id: 'spk0', start: 0, end: 3, embedding: [0.5, 0.25] }],
    };
    assert.strictEqual(probe.fireASRResult(b.handle, 's1', result), true);
    assert.strictEqual(probe.fireASRResult(a.handle, 's1', result), true);
    assert.strictEqual(probe.fireASRResult('s1', 's1', result), true);
    const [secondCall] = await second.done;
    const calls = await first.done;
    for (const args of [secondCall, ...calls]) {
      assert.deepStrictEqual(args, ['s1', [],
        [{ start: 0.5, end: 0.75, text: 'h\u00e9llo', confidence: 0.25 }], [],
        [{ id: 'spk0', start: 0, end: 3, embedding: [0.5, 0.25], auxiliaryEmbedding: [] }]]);
    }
    assert.strictEqual(probe.registry('unregister', 'never-registered'), 1);
    assert.strictEqual(probe.registry('unregister', 's1'), 0);
    assert.strictEqual(probe.fireASRResult('s1', 's1', result), false);
    probe.releaseASRConfigs();
  });

test('assert reports and translation results arrive as objects', async () => {
  const report = collectCalls(1);
  assert.strictEqual(probe.postReport(report.callback, 'assert', 'frame too short', false), 0);
  assert.deepStrictEqual(await report.done, [[{
    message: 'frame too short', expression: 'size > 0', file: 'Capturer.cpp', line: 42, function: 'ProcessFrame',
  }]]);
  const translation = collectCalls(1);
  probe.postReport(translation.callback, 'translation', { original: 'hola', language: 'en', translated: 'hello' });
  assert.deepStrictEqual(await translation.done, [[{ original: 'hola', language: 'en', translated: 'hello' }]]);
});

test('an assert report without its texts fails only its own delivery', async () => {
  let called = false;
  probe.postReport(() => { called = true; }, 'assert', 'no file', true);
  const next = collectCalls(1);
  probe.postReport(next.callback, 'assert', 'next', false);
  assert.strictEqual((await next.done)[0][0].message, 'next');
  assert.strictEqual(called, false);
});

// Child node processes: held callbacks must not keep node alive, and posts racing
// the host's shutdown are dropped without harm.
function runChild(body) {
  const script = `const probe = require('wz-media-sp-probe'); ${body}`;
  return spawnSync(process.execPath, ['-e', script], { env: process.env, encoding: 'utf8', timeout: 20000 });
}

test('callbacks held by native code outside a running graph never keep node alive', () => {
  const child = runChild("probe.holdCallbacks([{ name: 'cb', callback: () => {} }], false); console.log('end of script');");
  assert.strictEqual(child.error, undefined, 'the process ended on its own');
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stdout, 'end of script\n');
});

test('a native thread posting while node shuts down does not crash it', () => {
  const child = runChild(`
    let calls = 0;
    probe.holdCallbacks([{ name: 'cb', callback: () => { calls += 1; } }], true);
    setTimeout(() => { console.log(calls > 0 ? 'delivered' : 'none'); }, 50);`);
  assert.strictEqual(child.error, undefined, 'the process ended on its own');
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.signal, null);
  assert.strictEqual(child.stdout, 'delivered\n');
});

// A script that starts a graph and waits for its events: the running graph keeps node
// alive until the events have come and the script ends the graph.
test('a running graph with callbacks keeps node alive until it is stopped, deleted or destroyed', () => {
  const { initConfig, frameSpec, graphSpec, processor, media, MediaType, ProcessorType } = require('./support/media');
  const fs = require('node:fs');
  const folder = fs.mkdtempSync(require('node:path').join(require('node:os').tmpdir(), 'wz-media-sp-alive-'));
  try {
    for (const ending of ["m.StopGraph('g')", "m.DeleteGraph('g')", 'm.Destroy()']) {
      const child = spawnSync(process.execPath, ['-e', `
        const m = require('wz-media-sp');
        m.Initialize(${JSON.stringify(initConfig(folder, { logLevel: 2 }))}, () => {});
        let calls = 0;
        const stats = () => {
          calls += 1;
          if (calls === 1) console.log('event', ${ending});
        };
        m.CreateGraph(${JSON.stringify(graphSpec('g'))}, ${JSON.stringify(frameSpec())},
          ${JSON.stringify(media(MediaType.Generator))},
          [{ ...${JSON.stringify(processor('stats', ProcessorType.STREAM_STATS))},
             callbacks: [{ name: 'streamStats', callback: stats }] }], null);
        console.log('started', m.StartGraph('g', 's').err);`], { env: process.env, encoding: 'utf8', timeout: 20000 });
      assert.strictEqual(child.error, undefined, `${ending}: the process ended on its own`);
      assert.strictEqual(child.status, 0, child.stderr);
      assert.match(child.stdout, /^started 0\nevent 0\n/m, ending);
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
