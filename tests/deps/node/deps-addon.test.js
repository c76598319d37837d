'use strict';
const test = require('node:test');
const assert = require('node:assert');

test('an addon built with node-addon-api loads and calls into native code', () => {
  const addon = require(process.env.NIVRA_DEPS_ADDON);
  assert.strictEqual(addon.add(2, 3.5), 5.5);
  assert.throws(() => addon.add('2', 3), { name: 'TypeError', message: 'add expects two numbers' });
});
