'use strict';
// Loading, the calls before Initialize and after Destroy, and Initialize twice.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { tempFolder, initConfig, logLines, runNode, frameSpec, graphSpec, processor, media, MediaType,
  ProcessorType } = require('./support/media');

test('loading prints the init line once and offers the 19 functions in order', () => {
  const run = runNode(`
    const m = require('wz-media-sp');
    console.log(JSON.stringify(Object.getOwnPropertyNames(m).map((k) => [k, typeof m[k]])));`);
  assert.strictEqual(run.status, 0, run.stderr);
  const [initLine, exports] = run.stdout.trim().split('\n');
  assert.strictEqual(initLine, '[Native-addons] MediaSP::Init');
  assert.deepStrictEqual(JSON.parse(exports), [
    'Initialize', 'Destroy', 'LoadACModels', 'LoadASRModel', 'StartASRProcessing', 'StopASRProcessing',
    'CreateGraph', 'StartGraph', 'StopGraph', 'DeleteGraph', 'ChangeGraphSettings', 'CollectReportingData',
    'SuspendProcessor', 'ResumeProcessor', 'ChangeProcessorSettings', 'CreateRecording', 'DestroyRecording',
    'CreateTranslation', 'DestroyTranslation',
  ].map((name) => [name, 'function']));
});

// One process: before Initialize, then a session, then after Destroy.
const addon = require('wz-media-sp');
const folder = tempFolder('lifecycle');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));
const frame = frameSpec();
const asrConfig = {
  asrModelPath: 'model.qef', enablePc: true, enableItn: true, enableRepetitionRemoval: true,
  enablePiiFiltering: true, enableVad: true, diarizeInbound: true, diarizeOutbound: true, customVocabulary: [],
  enableAuxiliaryEmbeddings: true, enableBeautification: true, forceCpuInference: true, resultCallback: () => {},
};

// Calls whose arguments pass their checks, with what an uninitialised addon answers.
const notInitialised = [
  ['CreateGraph', () => addon.CreateGraph(graphSpec('g'), frame, media(MediaType.Generator),
    [processor('v', ProcessorType.VOL)], null), 3],
  ['StartGraph', () => addon.StartGraph('g', 's'), { err: 3, msg: '' }],
  ['StopGraph', () => addon.StopGraph('g'), 3],
  ['DeleteGraph', () => addon.DeleteGraph('g'), 3],
  ['ChangeGraphSettings', () => addon.ChangeGraphSettings(graphSpec('g')), 3],
  ['ChangeProcessorSettings', () => addon.ChangeProcessorSettings('g', 'p', { parameters: [], callbacks: [] }), 3],
  ['SuspendProcessor', () => addon.SuspendProcessor('g', 'p'), 3],
  ['ResumeProcessor', () => addon.ResumeProcessor('g', 'p'), 3],
  ['CreateRecording', () => addon.CreateRecording('r', 1, 1, 0, frame, path.join(folder, 'r.wav')), 3],
  ['DestroyRecording', () => addon.DestroyRecording('r'), 3],
  ['StopASRProcessing', () => addon.StopASRProcessing('s', true), 3],
  ['LoadACModels', () => addon.LoadACModels({ type: 0, name: 'a', path: 'a.qef' }, []), 2],
  ['DestroyTranslation', () => addon.DestroyTranslation('t'), 2],
  ['Destroy', () => addon.Destroy(), 3],
];

async function checkNotInitialised(when) {
  for (const [name, call, expected] of notInitialised) {
    assert.deepStrictEqual(call(), expected, `${name} ${when}`);
  }
  assert.strictEqual(await addon.LoadASRModel('model.qef', false, []), 3, `LoadASRModel ${when}`);
  assert.strictEqual(await addon.StartASRProcessing('s', frame, frame, '', '', asrConfig), 3,
    `StartASRProcessing ${when}`);
  // The report needs no initialisation: its header alone.
  assert.strictEqual(addon.CollectReportingData(folder), 0);
  const report = fs.readFileSync(path.join(folder, 'sp_graphs_info.log'), 'utf8');
  assert.match(report, /^------ SP graph information \(.+\) ------\n\n$/);
}

test('before Initialize every function answers not initialised once its arguments pass', async () => {
  await checkNotInitialised('before Initialize');
});

test('a session: Initialize, a second Initialize answers 10, Destroy twice answers 0 then 3', async () => {
  const errors = [];
  assert.strictEqual(addon.Initialize(initConfig(folder), (report) => errors.push(report)), 0);
  assert.strictEqual(addon.Initialize(initConfig(folder), () => {}), 10);
  assert.strictEqual(addon.CreateGraph(graphSpec('g'), frame, media(MediaType.Generator),
    [processor('v', ProcessorType.VOL)], null), 0);
  assert.strictEqual(addon.CollectReportingData(folder), 0);
  assert.match(fs.readFileSync(path.join(folder, 'sp_graphs_info.log'), 'utf8'), /\nGraph Id: g/);
  assert.strictEqual(addon.Destroy(), 0);
  assert.strictEqual(addon.Destroy(), 3);

  const lines = logLines(path.join(folder, 'media.log')).map((line) => line.text);
  assert.ok(lines.includes('* Start new session *'));
  assert.ok(lines.includes('SPAPI::GlobalInitialize(). Already initialized.'));
  assert.ok(lines.some((line) => line.startsWith('SPAPI::GlobalInitialize(). API initialized. Config: {LogLevel: ')));
  assert.ok(lines.includes('SPAPI::GlobalDestroy(). API destroyed.'));
});

test('after Destroy every function answers not initialised again', async () => {
  await checkNotInitialised('after Destroy');
});

test('Initialize prints its line on every call, also when its arguments are refused', () => {
  const run = runNode(`
    const m = require('wz-media-sp');
    console.log('answer', m.Initialize(${JSON.stringify(initConfig(folder))}));
    console.log('answer', m.Initialize(5, () => {}));`);
  assert.strictEqual(run.status, 0, run.stderr);
  const out = run.stdout.split('\n');
  assert.deepStrictEqual(out.filter((line) => line === '[Native-addons] MediaSP::Initialize').length, 2);
  assert.deepStrictEqual(out.filter((line) => line.startsWith('answer')), ['answer 8', 'answer 8']);
  // Refused before the logger exists: the lines go to the default logger.
  assert.match(run.stdout, /MediaSP::Initialize\. Missing argument at index 1/);
  assert.match(run.stdout, /MediaSP::Initialize\. Wrong type for NapiObject/);
});
