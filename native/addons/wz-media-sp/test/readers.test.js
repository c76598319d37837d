'use strict';
// The argument and value readers, through the test-only probe module.
const test = require('node:test');
const assert = require('node:assert');
const probe = require('wz-media-sp-probe');

test('number readers drop the fraction and clamp sizes and counts into 0..2^32-1', () => {
  const cases = [
    [3.9, 3], [0, 0], [-1, 0], [-0.5, 0], [NaN, 0], [Infinity, 4294967295], [-Infinity, 0],
    [4294967295, 4294967295], [4294967301, 4294967295], [1e300, 4294967295],
  ];
  for (const [input, expected] of cases) {
    assert.deepStrictEqual(probe.read('uint32', input), { error: '', value: expected }, `AsUint32(${input})`);
  }
  assert.deepStrictEqual(probe.read('uint32', '5'), { error: 'Wrong type for number', value: 0 });
});

test('enumerations hand the whole 32-bit value to the validator and keep its low byte', () => {
  const cases = [
    ['fileFormat', 1.5, { error: '', value: 1 }],
    ['fileFormat', 2, { error: '', value: 2 }],
    ['fileFormat', 0, { error: 'Wrong value for enum', value: 0 }],
    ['fileFormat', -1, { error: 'Wrong value for enum', value: 0 }],
    ['fileFormat', '1', { error: 'Wrong type for enum', value: 0 }],
    ['mediaType', 4, { error: '', value: 4 }],
    ['mediaType', 257, { error: 'Wrong value for enum', value: 0 }],
    ['mediaType', undefined, { error: 'Wrong type for enum', value: 0 }],
  ];
  for (const [kind, input, expected] of cases) {
    assert.deepStrictEqual(probe.read(kind, input), expected, `${kind}(${input})`);
  }
});

test('type checks name the expected type and give a neutral default', () => {
  const cases = [
    ['bool', true, { error: '', value: true }],
    ['bool', 'true', { error: 'Wrong type for boolean', value: false }],
    ['string', 7, { error: 'Wrong type for UTF-8 string', value: '' }],
    ['wstring', null, { error: 'Wrong type for UTF-16 string', value: [] }],
    ['object', () => {}, { error: '', value: true }],
    ['object', null, { error: 'Wrong type for NapiObject', value: false }],
    ['array', [], { error: '', value: true }],
    ['array', { length: 1, 0: 'a' }, { error: 'Wrong type for NapiArray', value: false }],
    ['function', {}, { error: 'Wrong type for NapiFunction', value: false }],
  ];
  for (const [kind, input, expected] of cases) {
    assert.deepStrictEqual(probe.read(kind, input), expected, `${kind}(${String(input)})`);
  }
});

test('strings are read whole: embedded NULs survive, UTF-16 is decoded into code points', () => {
  assert.deepStrictEqual(probe.read('string', 'a\0b\u00e9'), { error: '', value: 'a\0b\u00e9' });
  // A surrogate pair is one code point; a lone surrogate becomes U+FFFD.
  assert.deepStrictEqual(probe.read('wstring', 'a\0\u{1F600}\uD800'), { error: '', value: [0x61, 0, 0x1F600, 0xFFFD] });
});

test('a failed read replaces the error; a successful one leaves an earlier message in place', () => {
  assert.deepStrictEqual(probe.read('bool', true, 'earlier'), { error: 'earlier', value: true });
  assert.deepStrictEqual(probe.read('bool', 1, 'earlier'), { error: 'Wrong type for boolean', value: false });
});

test('argument readers tell a missing argument from an explicit undefined', () => {
  const cases = [
    ['string', 2, ['a', 'b'], { error: 'Missing argument at index 2', value: '' }],
    ['string', 1, ['a', undefined], { error: 'Wrong type for UTF-8 string', value: '' }],
    ['uint32', 0, [-3], { error: '', value: 0 }],
    ['bool', 0, [], { error: 'Missing argument at index 0', value: false }],
    ['wstring', 0, ['x'], { error: '', value: 'x' }],
    ['object', 1, [1, { a: 1 }], { error: '', value: true }],
    ['array', 0, [{}], { error: 'Wrong type for NapiArray', value: false }],
    ['function', 0, [], { error: 'Missing argument at index 0', value: false }],
    ['enum', 0, [3], { error: 'Wrong value for enum', value: 0 }],
    ['value', 0, [undefined], { error: '', value: undefined }],
    ['value', 3, [1, 2, 3], { error: 'Missing argument at index 3', value: null }],
  ];
  for (const [kind, index, args, expected] of cases) {
    assert.deepStrictEqual(probe.argumentReader(kind, index)(...args), expected, `${kind}@${index}(${args.length} args)`);
  }
});
