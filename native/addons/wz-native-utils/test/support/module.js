'use strict';
// The module and the simulated machine for the tests: a scratch folder per test
// file with the user's profile (credential store, data-protection key) and the log.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const nu = require('wz-native-utils');
const sim = require('nivra-sim');
const { collectCalls } = require('../../../wz-media-sp/test/support/events');

const buildDir = process.env.NIVRA_BUILD_DIR;
const testFiles = path.join(buildDir, 'tools', 'nu-test-files', 'files');

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'nu-test-'));
}

// Loads a world whose profile and trusted test root live in `folder`, then
// initialises the module logging into folder/native-utils.log.
function start(folder, world = {}, level = 1) {
  sim.loadWorld({ userProfile: path.join(folder, 'profile'), trustedRoots: [path.join(testFiles, 'ca.pem')], ...world });
  const logPath = path.join(folder, 'native-utils.log');
  nu.Initialize(level, logPath);
  return logPath;
}

// The log as the file holds it once logging is flushed (the facade's end flushes it).
function readLog(logPath) {
  return fs.existsSync(logPath) ? fs.readFileSync(logPath, 'utf8') : '';
}

module.exports = { nu, sim, testFiles, scratch, start, readLog, collectCalls };
