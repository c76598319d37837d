'use strict';
// Conversion of JavaScript objects into the addon's records, seen through the records'
// text forms and fields (test-only probe module).
const test = require('node:test');
const assert = require('node:assert');
const probe = require('wz-media-sp-probe');

const noop = () => {};

test('graph specs: the id comes first and must not be empty', () => {
  assert.strictEqual(probe.convert('graphSpec', { id: '', parameters: 5 }).error, 'Empty graph id');
  assert.strictEqual(probe.convert('graphSpec', { parameters: [] }).error, 'Wrong type for UTF-8 string');
  assert.strictEqual(probe.convert('graphSpec', { id: 'g1', parameters: {}, callbacks: [] }).error,
    'Wrong type for NapiArray');
  const converted = probe.convert('graphSpec', {
    id: 'g1',
    parameters: [{ name: 'enableClippingDetection', value: true }],
    callbacks: [{ name: 'GraphErrorCB', callback: noop }],
  });
  assert.strictEqual(converted.error, '');
  assert.strictEqual(converted.text, '\n  Id: g1\n  Parameters:\n  [\n    Name: enableClippingDetection, Value: true\n  ]' +
    '\n  Callbacks:\n  [\n    Name: GraphErrorCB,\n  ]');
  // The text goes into log lines: a credential among the settings shows only its name.
  const secret = probe.convert('graphSpec', { id: 'g2', parameters: [{ name: 'subscriptionKey', value: 's3cr3t' }],
    callbacks: [] });
  assert.strictEqual(secret.record.subscriptionKey.value, 's3cr3t');
  assert.strictEqual(secret.text, '\n  Id: g2\n  Parameters:\n  [\n    Name: subscriptionKey, Value: <hidden>\n  ]\n  Callbacks:');
});

test('parameter values take their type from JavaScript', () => {
  const cases = [
    [0.1, { type: 'Float', value: Math.fround(0.1) }],
    [16777217, { type: 'Float', value: 16777216 }],
    [1e40, { type: 'Float', value: Infinity }],
    [true, { type: 'Bool', value: true }],
    ['On \u{1F600}', { type: 'WString', value: 'On \u{1F600}' }],
    [5n, { type: 'Int64', value: 5n }],
    [-(2n ** 63n), { type: 'Int64', value: -(2n ** 63n) }],
  ];
  for (const [value, expected] of cases) {
    const converted = probe.convert('parameters', [{ name: 'p', value }]);
    assert.deepStrictEqual(converted.record, { p: expected }, `value ${String(value)}`);
  }
  for (const entry of [{ name: 'p', value: null }, { name: 'p' }, { name: 'p', value: {} }, { name: 'p', value: noop }]) {
    assert.strictEqual(probe.convert('parameters', [entry]).error, 'Wrong type for parameter value');
  }
  assert.strictEqual(probe.convert('parameters', [{ name: 1, value: 1 }]).error, 'Wrong type for UTF-8 string');
  assert.strictEqual(probe.convert('parameters', [7]).error, 'Wrong type for NapiObject');
});

test('the first entry of a name wins, for parameters and callbacks', () => {
  const parameters = probe.convert('parameters', [{ name: 'a', value: 1 }, { name: 'a', value: 'second' }]);
  assert.deepStrictEqual(parameters.record, { a: { type: 'Float', value: 1 } });
  const callbacks = probe.convert('callbacks', [{ name: 'cb', callback: noop }, { name: 'cb', callback: noop }]);
  assert.strictEqual(callbacks.text, '\n  [\n    Name: cb,\n  ]');
  assert.strictEqual(probe.convert('callbacks', [{ name: 'cb', callback: 1 }]).error, 'Wrong type for NapiFunction');
});

test('frame specs: counts are clamped, the format is checked', () => {
  const spec = (sampleSpec, duration = 10) => probe.convert('frameSpec', { sampleSpec, duration });
  assert.deepStrictEqual(spec({ format: 1, rate: 32000, channels: 1 }).record, {
    format: 1, rate: 32000, channels: 1, duration: 10,
    text: "{SampleSpec: {Format: 'Float (32 bit)'; Rate: 32000; Channels: 1}; Duration: 10}",
  });
  const clamped = spec({ format: 0, rate: -1, channels: 258 }, 2 ** 40).record;
  assert.deepStrictEqual([clamped.rate, clamped.channels, clamped.duration], [0, 255, 4294967295]);
  assert.strictEqual(spec({ format: 2, rate: 16000, channels: 1 }).error, 'Wrong value for enum');
  assert.strictEqual(spec({ format: 0, rate: '16000', channels: 1 }).error, 'Wrong type for number');
  assert.strictEqual(probe.convert('frameSpec', { sampleSpec: null, duration: 10 }).error, 'Wrong type for NapiObject');
  assert.strictEqual(probe.convert('frameSpec', { sampleSpec: { format: 0, rate: 1, channels: 1 } }).error,
    'Wrong type for number');
});

test('media specs accept an empty id and name; the type is checked', () => {
  assert.deepStrictEqual(probe.convert('mediaSpec', { id: '', name: '', type: 1 }),
    { error: '', text: "{Id: ''; Name: ''; Type: 'System Audio Device'}" });
  assert.strictEqual(probe.convert('mediaSpec', { id: 'x', name: 'y', type: 5 }).error, 'Wrong value for enum');
  assert.strictEqual(probe.convert('mediaSpec', { id: 'x', type: 1 }).error, 'Wrong type for UTF-8 string');
});

test('processor specs keep the array order and read their settings from the same object', () => {
  const converted = probe.convert('processorSpecs', [
    { id: 'nc', type: 0, suspended: false, parameters: [{ name: 'ncModel', value: 'm' }], callbacks: [] },
    { id: '', type: 4, suspended: true, parameters: [], callbacks: [{ name: 'streamStats', callback: noop }] },
  ]);
  assert.strictEqual(converted.error, '');
  assert.strictEqual(converted.text,
    "\n  Id: nc, Type: NC, Suspended: no\n  Parameters:\n  [\n    Name: ncModel, Value: 'm'\n  ]\n  Callbacks: " +
    '\n  Id: , Type: ASR, Suspended: yes\n  Parameters:\n  Callbacks: \n  [\n    Name: streamStats,\n  ]');
  const failing = [
    [{ id: 'p', type: 10, suspended: false, parameters: [], callbacks: [] }, 'Wrong value for enum'],
    [{ id: 'p', type: 1, suspended: 1, parameters: [], callbacks: [] }, 'Wrong type for boolean'],
    [{ id: 'p', type: 1, suspended: false, callbacks: [] }, 'Wrong type for NapiArray'],
  ];
  for (const [spec, error] of failing) {
    assert.strictEqual(probe.convert('processorSpecs', [spec]).error, error, JSON.stringify(spec));
  }
});

test('the initialisation config and model lists', () => {
  const config = {
    logLevel: 2, logPath: '/tmp/log', modelsDir: '/m',
    sdkModels: [{ type: 0, name: 'nc', path: '/m/nc.qef' }, { type: 3, name: 'vad', path: '/m/v.qef' }],
    workingDir: '/w',
  };
  assert.deepStrictEqual(probe.convert('initConfig', config), {
    error: '',
    text: "{LogLevel: 'Info', LogPath: '/tmp/log', ModelsDir: '/m', SDKModels: [{Type: NC, Name: 'nc', File: '/m/nc.qef'}, " +
      "{Type: VAD, Name: 'vad', File: '/m/v.qef'}]; WorkingDir: '/w'}",
  });
  assert.strictEqual(probe.convert('initConfig', { ...config, logLevel: 7 }).error, 'Wrong value for enum');
  assert.strictEqual(probe.convert('initConfig', { ...config, sdkModels: [{ type: 6, name: 'x', path: 'p' }] }).error,
    'Wrong value for enum');
  assert.strictEqual(probe.convert('sdkModels', [null]).error, 'Wrong type for NapiObject');
  assert.strictEqual(probe.convert('initConfig', { ...config, workingDir: undefined }).error, 'Wrong type for UTF-16 string');
});

function asrConfig(overrides = {}) {
  return {
    asrModelPath: '/m/asr.qef', enablePc: true, enableItn: true, enableRepetitionRemoval: true,
    enablePiiFiltering: true, enableVad: true, diarizeInbound: true, diarizeOutbound: true,
    customVocabulary: ['alpha', 'beta', 'gamma'], enableAuxiliaryEmbeddings: true, enableBeautification: true,
    forceCpuInference: true, resultCallback: noop, ...overrides,
  };
}

test('speech-recognition configs register their callback only when every property converts', () => {
  probe.registry('clear');
  const converted = probe.convert('asrConfig', asrConfig(), 's1');
  assert.strictEqual(converted.error, '');
  assert.strictEqual(converted.text, "{ASRModelPath: '/m/asr.qef', EnablePc: 1, EnableItn: 1, EnableRepetitionRemoval: 1, " +
    'EnablePiiFiltering: 1, EnableVad: 1, DiarizeInbound: 1, DiarizeOutbound: 1, VocabularySize: 3, ' +
    'EnableAuxiliaryEmbeddings: 1, EnableBeautification: 1, ForceCpuInference: 1}');
  assert.strictEqual(probe.registry('count'), 1);
  const failing = [
    [{ asrModelPath: '' }, 'Empty ASR model path'],
    [{ enableVad: 'yes' }, 'Wrong type for boolean'],
    [{ customVocabulary: ['a', 2] }, 'Wrong type for vocabulary word'],
    [{ customVocabulary: 'a' }, 'Wrong type for NapiArray'],
    [{ resultCallback: undefined }, 'Wrong type for NapiFunction'],
  ];
  for (const [overrides, error] of failing) {
    assert.strictEqual(probe.convert('asrConfig', asrConfig(overrides), 's2').error, error, JSON.stringify(overrides));
  }
  assert.strictEqual(probe.registry('count'), 1, 'a refused config registers nothing');
  assert.strictEqual(probe.convert('asrConfig', asrConfig({ customVocabulary: [] }), 's2').error, '');
  assert.strictEqual(probe.registry('count'), 2);
  probe.registry('clear');
  probe.releaseASRConfigs();
});
