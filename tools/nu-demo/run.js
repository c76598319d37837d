'use strict';
// A road through the system utilities over the simulated machine:
//
//   NIVRA_SIM_WORLD=build/default/tools/nu-demo/world.json node tools/nu-demo/run.js
//
// stores and reads a secret (and shows that the credential store holds no plain
// text), checks a signed demo file, prints the device id and the driver version,
// reports a simulated process start and records the simulated microphone.
// NIVRA_BUILD_DIR names the build folder (default build/default).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const buildDir = path.resolve(process.env.NIVRA_BUILD_DIR || path.join(root, 'build', 'default'));
const modules = path.join(buildDir, 'node_modules');
const nu = require(path.join(modules, 'wz-native-utils'));
const sim = require(path.join(modules, 'nivra-sim'));

function say(text) {
  console.log(`demo: ${text}`);
}

async function main() {
  const world = process.env.NIVRA_SIM_WORLD;
  if (!world) {
    throw new Error('NIVRA_SIM_WORLD must name the demo world (build/default/tools/nu-demo/world.json)');
  }
  const profile = path.join(path.dirname(world), JSON.parse(fs.readFileSync(world, 'utf8')).userProfile || '');
  const logPath = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nu-demo-')), 'native-utils.log');
  nu.Initialize(2, logPath);
  say(`log: ${logPath}`);

  const secret = `demo secret ${Date.now()}`;
  say(`StoreSecItem('demo.token') -> ${nu.StoreSecItem('demo.token', secret)}`);
  const read = nu.GetSecItemValue('demo.token');
  say(`GetSecItemValue('demo.token') -> errCode ${read.errCode}, value ${read.itemValue === secret ? 'as stored' : 'DIFFERENT'}`);
  const store = fs.readFileSync(path.join(profile, 'Credentials', 'credentials.json'), 'utf8');
  say(`credential store holds the plain text: ${store.includes(secret) ? 'YES' : 'no'}`);

  const signed = path.join(buildDir, 'tools', 'nu-test-files', 'files', 'signed-prod.exe');
  const certificate = nu.GetCertificate(signed);
  say(`GetCertificate(signed-prod.exe) -> ${certificate.certificateType} ${certificate.message}`);

  say(`GetDeviceID() -> '${nu.GetDeviceID()}'`);
  // The version of the installed virtual device driver package (empty without one).
  say(`FetchNivraDriverVersion() -> '${nu.FetchNivraDriverVersion()}'`);

  // A process start that the monitor is looking for.
  const started = new Promise((resolve) => {
    nu.StartProcessMonitoring('meeting.exe', (event) => resolve(event.commandLine));
  });
  let pid = 5000;
  const starts = setInterval(() => sim.addProcess(pid++, 'C:\\Apps\\meeting.exe', false, 'C:\\Apps\\meeting.exe --join 42'), 200);
  const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 15000));
  const commandLine = await Promise.race([started, timeout]);
  clearInterval(starts);
  say(`process start: ${commandLine === null ? 'none seen' : commandLine}`);
  nu.StopProcessMonitoring();

  // The default capture device for at most three seconds.
  const recording = path.join(path.dirname(logPath), 'microphone.wav');
  const status = nu.StartDeviceRecording(recording, '', 3, (error) => say(`recording halted: ${error}`));
  if (status === 0) {
    await new Promise((resolve) => setTimeout(resolve, 3500));
    say(`StopDeviceRecording -> ${nu.StopDeviceRecording(recording)}, ${fs.statSync(recording).size} bytes`);
  } else {
    say(`StartDeviceRecording -> ${status}`);
  }

  nu.DiscardSecItem('demo.token');
  nu.Destroy();
  say('done');
}

main().catch((error) => {
  console.error(`demo: ${error.message}`);
  process.exit(1);
});
