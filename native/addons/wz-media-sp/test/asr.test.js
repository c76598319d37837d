'use strict';
// Speech recognition from JavaScript with a model file that is not there: the promises
// settle with the facade's codes, and the failed check reaches the global error callback
// on the JavaScript thread.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const addon = require('wz-media-sp');
const { collectCalls } = require('./support/events');
const { tempFolder, initConfig, frameSpec } = require('./support/media');

const folder = tempFolder('asr');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));
const frame = frameSpec(16000);
const asrConfig = {
  asrModelPath: path.join(folder, 'asr-model.qef'), enablePc: true, enableItn: false, enableRepetitionRemoval: true,
  enablePiiFiltering: false, enableVad: true, diarizeInbound: true, diarizeOutbound: false, customVocabulary: ['Nivra'],
  enableAuxiliaryEmbeddings: false, enableBeautification: true, forceCpuInference: true, resultCallback: () => {},
};

test('speech functions settle their promises with the codes of a recogniser that cannot start', async () => {
  const reports = collectCalls(2);
  assert.strictEqual(addon.Initialize(initConfig(folder), reports.callback), 0);

  const preload = addon.LoadASRModel(asrConfig.asrModelPath, true, ['alpha', 'beta']);
  assert.ok(preload instanceof Promise);
  assert.strictEqual(await preload, 1);
  assert.strictEqual(await addon.StartASRProcessing('call', frame, frame, '', '', asrConfig), 1);
  // The failed start took its stream away again.
  assert.strictEqual(addon.StopASRProcessing('call', false), 7);
  // A frame spec that the SDK cannot stream.
  assert.strictEqual(await addon.StartASRProcessing('odd', frameSpec(12345), frame, '', '', asrConfig), 8);

  const calls = await reports.done;
  assert.strictEqual(addon.Destroy(), 0);
  for (const [report] of calls) {
    assert.deepStrictEqual(Object.keys(report), ['message', 'expression', 'file', 'line', 'function']);
    assert.strictEqual(report.message, 'QefBlobLoader::QefBlobLoader: failed to open the qef file.');
    assert.strictEqual(report.function, 'CreateASRProcessor');
    assert.ok(report.line > 0);
  }
});
