'use strict';
// The device manager's surfaces from node: volumes, sessions, per-role defaults,
// device nodes and processes of the simulated machine.
const test = require('node:test');
const assert = require('node:assert');
const sim = require('nivra-sim');

test('the world and the control calls reach volumes, sessions and defaults', () => {
  sim.loadWorld({
    endpoints: [
      { id: 'spk', name: 'Speakers (Test)', flow: 'render', volume: 0.5, muted: true, default: true,
        sessions: [{ instanceId: 's1', pid: 42, state: 'active' }] },
      { id: 'hp', name: 'Headphones (Test)', flow: 'render' },
    ],
    processes: [{ pid: 42, image: 'C:\\Apps\\Talk.exe' }],
  });
  assert.deepStrictEqual(sim.endpointVolume('spk'), { level: 0.5, muted: true, callbacks: 0 });
  assert.strictEqual(sim.setEndpointVolume('spk', 0.25, false), true);
  assert.strictEqual(sim.endpointVolume('spk').level, 0.25);
  assert.strictEqual(sim.endpointVolume('nope'), null);
  assert.strictEqual(sim.setSessionState('spk', 's1', 'inactive'), true);
  assert.strictEqual(sim.addSession('spk', { instanceId: 's2', pid: 42, state: 'active' }), true);
  assert.strictEqual(sim.addSession('nope', { instanceId: 's3' }), false);

  assert.strictEqual(sim.setDefaultEndpointForRole('render', 'communications', 'hp'), true);
  assert.strictEqual(sim.defaultEndpoint('render', 'communications'), 'hp');
  assert.strictEqual(sim.defaultEndpoint('render', 'multimedia'), 'spk');
  assert.throws(() => sim.defaultEndpoint('render', 'games'), TypeError);
  sim.clearPolicyCalls();
  assert.deepStrictEqual(sim.policyCalls(), []);
  sim.addDevNode({ instanceId: 'USB\\VID_1\\1', enumerator: 'USB' });
  sim.addProcess(43, 'C:\\Apps\\Other.exe', true);
  sim.resetWorld();
});
