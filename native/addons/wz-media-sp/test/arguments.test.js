'use strict';
// Every function's argument checks through the real functions: the answer and the
// one error line each refusal logs. The readers' own cases are in readers.test.js.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const addon = require('wz-media-sp');
const { tempFolder, initConfig, logLines, frameSpec, graphSpec, processor, media, MediaType,
  ProcessorType } = require('./support/media');

const folder = tempFolder('arguments');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));
const frame = frameSpec();
const graph = graphSpec('g');
const source = media(MediaType.Generator);
const volume = [processor('v', ProcessorType.VOL)];
const settings = { parameters: [], callbacks: [] };
const model = { type: 0, name: 'a', path: 'a.qef' };
const secretKey = 'key-7f3a9c0e-do-not-log';
const translation = ['t', secretKey, 'region', 'en-US', 'de-DE', 'voice', 5000];
const asrConfig = {
  asrModelPath: 'model.qef', enablePc: true, enableItn: true, enableRepetitionRemoval: true,
  enablePiiFiltering: true, enableVad: true, diarizeInbound: true, diarizeOutbound: true, customVocabulary: [],
  enableAuxiliaryEmbeddings: true, enableBeautification: true, forceCpuInference: true, resultCallback: () => {},
};

// [function, arguments, answer, the error line]
const refusals = [
  ['CreateGraph', [], 8, 'MediaSP::CreateGraph. Missing argument at index 0'],
  ['CreateGraph', [5, frame, source, volume, null], 8, 'MediaSP::CreateGraph. Wrong type for NapiObject'],
  ['CreateGraph', [graphSpec(''), frame, source, volume, null], 8, 'MediaSP::CreateGraph. Empty graph id'],
  ['CreateGraph', [graph, frameSpec(32000, { format: 2 }), source, volume, null], 8,
    'MediaSP::CreateGraph. Wrong value for enum'],
  ['CreateGraph', [graph, frame, { id: '', name: '' }, volume, null], 8, 'MediaSP::CreateGraph. Wrong type for enum'],
  ['CreateGraph', [graph, frame, source, {}, null], 8, 'MediaSP::CreateGraph. Wrong type for NapiArray'],
  ['CreateGraph', [graph, frame, source, [processor('p', 10)], null], 8, 'MediaSP::CreateGraph. Wrong value for enum'],
  ['CreateGraph', [graph, frame, source, volume], 8, 'MediaSP::CreateGraph. Missing argument at index 4'],
  ['CreateGraph', [graph, frame, source, volume, undefined], 8, 'MediaSP::CreateGraph. Wrong type for NapiObject'],
  ['CreateGraph', [graph, frame, source, volume, 'sink'], 8, 'MediaSP::CreateGraph. Wrong type for NapiObject'],
  ['StartGraph', [''], { err: 8, msg: '' }, 'MediaSP::StartGraph. Empty graph id'],
  ['StartGraph', ['g'], { err: 8, msg: 'Missing argument at index 1' },
    'MediaSP::StartGraph. Missing argument at index 1'],
  ['StartGraph', ['g', ''], { err: 8, msg: '' }, 'MediaSP::StartGraph. Empty stream id'],
  ['StartGraph', [7, 's'], { err: 8, msg: 'Wrong type for UTF-8 string' },
    'MediaSP::StartGraph. Wrong type for UTF-8 string'],
  ['StopGraph', [5], 8, 'MediaSP::StopGraph. Wrong type for UTF-8 string'],
  ['StopGraph', [''], 8, 'MediaSP::StopGraph. Empty graph id'],
  ['DeleteGraph', [], 8, 'MediaSP::DeleteGraph. Missing argument at index 0'],
  ['DeleteGraph', [''], 8, 'MediaSP::DeleteGraph. Empty graph id'],
  ['ChangeGraphSettings', [null], 8, 'MediaSP::ChangeGraphSettings. Wrong type for NapiObject'],
  ['ChangeGraphSettings', [{ id: 'g', parameters: [{ name: 'x', value: null }], callbacks: [] }], 8,
    'MediaSP::ChangeGraphSettings. Wrong type for parameter value'],
  // The graph id is tested before the processor id is read.
  ['ChangeProcessorSettings', [''], 8, 'MediaSP::ChangeProcessorSettings. Empty graphId'],
  ['ChangeProcessorSettings', ['g', ''], 8, 'MediaSP::ChangeProcessorSettings. Empty procId'],
  ['ChangeProcessorSettings', ['g', 'p', 5], 8, 'MediaSP::ChangeProcessorSettings. Wrong type for NapiObject'],
  ['ChangeProcessorSettings', ['g', 'p', { parameters: [] }], 8,
    'MediaSP::ChangeProcessorSettings. Wrong type for NapiArray'],
  ['SuspendProcessor', ['g', ''], 8, 'MediaSP::SuspendProcessor. Empty procId'],
  ['SuspendProcessor', ['g'], 8, 'MediaSP::SuspendProcessor. Missing argument at index 1'],
  ['ResumeProcessor', ['', 'p'], 8, 'MediaSP::ResumeProcessor. Empty graphId'],
  ['CreateRecording', ['', 1, 1, 0, frame, 'r.wav'], 8, 'MediaSP::CreateRecording. Empty recordingId'],
  ['CreateRecording', ['r', 3, 1, 0, frame, 'r.wav'], 8, 'MediaSP::CreateRecording. Wrong value for enum'],
  ['CreateRecording', ['r', 1, 0, 0, frame, 'r.wav'], 8, 'MediaSP::CreateRecording. Wrong value for enum'],
  ['CreateRecording', ['r', 1, 2, '128', frame, 'r.wav'], 8, 'MediaSP::CreateRecording. Wrong type for number'],
  ['CreateRecording', ['r', 1, 2, 128, frame, 5], 8, 'MediaSP::CreateRecording. Wrong type for UTF-16 string'],
  ['CreateRecording', ['r', 1, 2, 128, frame, ''], 8, 'MediaSP::CreateRecording. Empty filePath'],
  ['DestroyRecording', [''], 8, 'MediaSP::DestroyRecording. Empty recordingId'],
  ['CollectReportingData', [''], 8, 'MediaSP::CollectReportingData. Empty collectDir'],
  ['CollectReportingData', [], 8, 'MediaSP::CollectReportingData. Missing argument at index 0'],
  ['LoadACModels', [model, undefined], 8, 'MediaSP::LoadACModels. Wrong type for NapiArray'],
  ['LoadACModels', [model], 8, 'MediaSP::LoadACModels. Missing argument at index 1'],
  ['LoadACModels', [{ type: 6, name: 'a', path: 'a' }, []], 8, 'MediaSP::LoadACModels. Wrong value for enum'],
  ['CreateTranslation', translation, 8, 'MediaSP::CreateTranslationNapi. Missing argument at index 7'],
  ['CreateTranslation', ['t', ''], 8, 'MediaSP::CreateTranslationNapi. Empty subscriptionKey'],
  ['CreateTranslation', ['t', secretKey, 'region', 'en-US', 'de-DE', ''], 8,
    'MediaSP::CreateTranslationNapi. Empty synthVoiceRole'],
  ['CreateTranslation', [...translation, 'callback'], 8, 'MediaSP::CreateTranslationNapi. Wrong type for NapiFunction'],
  ['DestroyTranslation', [''], 8, 'MediaSP::DestroyTranslationNapi. Empty translatorId'],
  ['LoadASRModel', [5, false, []], 8, 'MediaSP::LoadASRModel. Wrong type for UTF-16 string'],
  ['LoadASRModel', ['m', 'no', []], 8, 'MediaSP::LoadASRModel. Wrong type for boolean'],
  ['LoadASRModel', ['m', false, ['alpha', 5]], 8, 'MediaSP::LoadASRModel. Wrong type for UTF-8 string'],
  ['StartASRProcessing', ['', frame, frame, '', '', asrConfig], 8, 'MediaSP::StartASRProcessing. Empty streamId'],
  ['StartASRProcessing', ['s', frame, frame, '', '', { ...asrConfig, asrModelPath: '' }], 8,
    'MediaSP::StartASRProcessing. Empty ASR model path'],
  ['StartASRProcessing', ['s', frame, frame, '', '', { ...asrConfig, customVocabulary: ['a', 1] }], 8,
    'MediaSP::StartASRProcessing. Wrong type for vocabulary word'],
  ['StartASRProcessing', ['s', frame, frame, '', '', { ...asrConfig, resultCallback: undefined }], 8,
    'MediaSP::StartASRProcessing. Wrong type for NapiFunction'],
  ['StartASRProcessing', ['s', frame, frame, 7], 8, 'MediaSP::StartASRProcessing. Wrong type for UTF-16 string'],
  ['StopASRProcessing', ['s'], 8, 'MediaSP::StopASRProcessing. Missing argument at index 1'],
  ['StopASRProcessing', ['', true], 8, 'MediaSP::StopASRProcessing. Empty streamId'],
];

test('each refused argument answers 8 (StartGraph: {err: 8, msg}) and logs one error line', async () => {
  assert.strictEqual(addon.Initialize(initConfig(folder), () => {}), 0);
  for (const [name, args, expected] of refusals) {
    assert.deepStrictEqual(addon[name](...args), expected, `${name}(${args.length} arguments)`);
  }
  // Calls whose arguments pass.
  assert.strictEqual(addon.LoadACModels(model, [model]), 2);
  assert.strictEqual(addon.CreateTranslation(...translation, () => {}), 2);
  assert.strictEqual(addon.DestroyTranslation('t'), 2);
  assert.strictEqual(addon.StopASRProcessing('never-started', false), 7);
  const emptyPreload = addon.LoadASRModel('', false, []);
  assert.ok(emptyPreload instanceof Promise);
  assert.strictEqual(await emptyPreload, 8);
  assert.strictEqual(addon.Destroy(), 0);

  const log = logLines(path.join(folder, 'media.log'));
  const errors = log.filter((line) => line.level === 'E').map((line) => line.text);
  for (const [name, args, , line] of refusals) {
    assert.ok(errors.includes(line), `${name}(${args.length} arguments) logs "${line}"`);
  }
  assert.ok(errors.includes("MediaSP::LoadACModels. Not implemented. baseModel: {Type: NC, Name: 'a', File: 'a.qef'}, "
    + "voiceModels: [{Type: NC, Name: 'a', File: 'a.qef'}]"), errors.join('\n'));
  assert.ok(errors.includes('MediaSP::CreateTranslation. Not implemented. translatorId: t, subscriptionRegion: region, '
    + 'fromLanguage: en-US, toLanguage: de-DE, synthVoiceRole: voice, sssTimeout: 5000'));
  assert.ok(errors.includes('MediaSP::DestroyTranslation. Not implemented. translatorId: t'));
  // The translation key reaches no log line, whichever call carried it.
  assert.ok(!fs.readFileSync(path.join(folder, 'media.log'), 'utf8').includes(secretKey));
});

// Values that pass the readers but not the system: frame specs beyond its bounds or of
// partial samples, MP3 bit rates the encoder would replace, paths cut short at a NUL.
test('frame specs, MP3 bit rates and paths are held to what the system supports', () => {
  const printed = (rate, duration) => `{SampleSpec: {Format: 'Float (32 bit)'; Rate: ${rate}; Channels: 1}; `
    + `Duration: ${duration}}`;
  const kept = path.join(folder, 'kept.txt');
  fs.writeFileSync(kept, 'kept');
  // [function, arguments, answer, the error line]
  const cases = [];
  for (const [rate, duration, answer, code] of [
    [4294967295, 10, 31, 'MemoryAllocationFailed'], [32000, 2 ** 32 - 1, 31, 'MemoryAllocationFailed'],
    [22050, 10, 8, 'InvalidArgument'], [44100, 15, 8, 'InvalidArgument'],
  ]) {
    const spec = frameSpec(rate, { duration });
    cases.push(['CreateGraph', [graph, spec, source, volume, null], answer,
      `SPAPI::CreateGraph(). Unsupported frame spec. GraphId: g, FrameSpec: ${printed(rate, duration)}, `
      + `Error: '${code}'`]);
    cases.push(['CreateRecording', ['r', 1, 1, 0, spec, path.join(folder, 'r.wav')], answer,
      `SPAPI::CreateRecording(). Unsupported frame spec. RecorderId: r, FrameSpec: ${printed(rate, duration)}, `
      + `Error: '${code}'`]);
  }
  cases.push(
    ['CreateRecording', ['r', 2, 1, 64000, frame, path.join(folder, 'r.mp3')], 8,
      'SPAPI::CreateRecording(). Unsupported MP3 bit rate. RecorderId: r, BitRate: 64000, SampleRate: 32000'],
    ['CollectReportingData', [`${kept}\0/elsewhere`], 8,
      'SPAPI::CollectReportingData(). collectDir contains a NUL character'],
    ['CreateRecording', ['r', 1, 1, 0, frame, `${kept}\0.wav`], 8,
      'SPAPI::CreateRecording(). The file path contains a NUL character. RecorderId: r'],
    ['CreateGraph', [graphSpec('g', { parameters: { captureRecFilePath: `${kept}\0.wav` } }), frame, source, volume,
      null], 8, 'SPAPI::CreateGraph(). A path parameter contains a NUL character. GraphId: g'],
    ['ChangeGraphSettings', [graphSpec('g', { parameters: { pathForDumpHistogram: `${kept}\0.csv` } })], 8,
      'SPAPI::ChangeGraphSettings(). A path parameter contains a NUL character. GraphId: g'],
  );

  assert.strictEqual(addon.Initialize({ ...initConfig(folder), logPath: `${kept}\0.log` }, () => {}), 8);
  assert.strictEqual(addon.Initialize(initConfig(folder), () => {}), 0);
  for (const [name, args, expected, line] of cases) {
    assert.deepStrictEqual(addon[name](...args), expected, line);
  }
  // The encoder's own rate, and frames of whole samples at the same rates.
  assert.strictEqual(addon.CreateRecording('r', 2, 1, 64, frame, path.join(folder, 'r.mp3')), 0);
  assert.strictEqual(addon.DestroyRecording('r'), 0);
  assert.strictEqual(addon.CreateGraph(graph, frameSpec(22050, { duration: 20 }), source, volume, null), 0);
  assert.strictEqual(addon.CreateGraph(graphSpec('h'), frameSpec(44100, { duration: 10 }), source, volume, null), 0);
  assert.strictEqual(addon.Destroy(), 0);

  assert.strictEqual(fs.readFileSync(kept, 'utf8'), 'kept');
  const errors = logLines(path.join(folder, 'media.log')).filter((line) => line.level === 'E').map((l) => l.text);
  for (const [, , , line] of cases) {
    assert.ok(errors.includes(line), `logs "${line}"`);
  }
});
