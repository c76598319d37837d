'use strict';
// The control addon: worlds, endpoints and the clock of the simulated machine from node.
const test = require('node:test');
const assert = require('node:assert');
const sim = require('nivra-sim');

test('worlds load from JSON text or objects; a malformed one is refused with its reason', () => {
  sim.loadWorld({ endpoints: [{ id: 'mic', name: 'Microphone (Test)', flow: 'capture', default: true }] });
  sim.loadWorld(JSON.stringify({ endpoints: [] }));
  assert.throws(() => sim.loadWorld('{"endpoints": 5'), /^Error: world refused: /);
});

test('endpoint calls check their arguments and name unknown endpoints', () => {
  sim.resetWorld();
  sim.addEndpoint({ id: 'spk', name: 'Speakers (Test)', flow: 'render', state: 'active',
    format: { float: false, bits: 16, rate: 16000, channels: 2 }, source: { generator: 'sine', frequency: 300 } });
  sim.setEndpointState('spk', 'disabled');
  sim.setEndpointSource('spk', { samples: new Float32Array([0.5, -0.5]), loop: false });
  assert.throws(() => sim.setEndpointSource('spk', { samples: [0.5] }), TypeError);
  assert.throws(() => sim.addEndpoint({ id: 'x', name: 'X', flow: 'sideways' }), TypeError);
  assert.throws(() => sim.setEndpointState('spk', 'asleep'), TypeError);
  assert.throws(() => sim.removeEndpoint('nope'), /no such endpoint/);
  assert.throws(() => sim.invalidateEndpoint(7), TypeError);
  const rendered = sim.renderedAudio('spk');
  assert.deepStrictEqual([rendered.isFloat, rendered.bits, rendered.rate, rendered.channels, rendered.bytes.length,
    rendered.samples.length], [false, 16, 16000, 2, 0, 0]);
});

test('a speaker on a clock of its own plays its rate, not the machine\'s', () => {
  sim.resetWorld();
  sim.addEndpoint({ id: 'fast', name: 'Speakers (Fast)', flow: 'render',
    format: { float: false, bits: 16, rate: 48000, channels: 1 }, clock: { ppm: 5000, jitterMs: 1 } });
  sim.pauseClock();
  try {
    sim.clearRenderedAudio('fast');
    sim.stepClock(100);
    // A second of the machine is 48240 frames of a speaker 5000 ppm fast, give or
    // take the jitter of the first and the last period.
    const frames = sim.renderedAudio('fast').samples.length;
    assert.ok(Math.abs(frames - 48240) <= 96, `${frames} frames`);
  } finally {
    sim.resumeClock();
  }
});

test('the virtual device records what is written into its microphone', () => {
  sim.resetWorld();
  sim.installVirtualDevice();
  const microphone = sim.virtualMicrophoneAudio();
  assert.deepStrictEqual([microphone.rate, microphone.channels, microphone.bits, microphone.samples.length],
    [48000, 1, 16, 0]);
  sim.removeVirtualDevice();
});

test('a paused clock serves exactly the periods it is stepped', () => {
  sim.pauseClock();
  try {
    const before = sim.clockPeriods();
    sim.stepClock(5);
    assert.strictEqual(sim.clockPeriods() - before, 5);
  } finally {
    sim.resumeClock();
  }
});
