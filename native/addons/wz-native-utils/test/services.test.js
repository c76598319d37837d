'use strict';
// Secure storage and signature checks through the module.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { nu, sim, testFiles, scratch, start, readLog } = require('./support/module');

test('secret items: stored without plain text, never logged, failures kept apart', () => {
  const folder = scratch();
  const logPath = start(folder);
  try {
    const secret = 'token-7f3a-very-secret';
    assert.equal(nu.StoreSecItem('session', secret), 0);
    assert.deepEqual(nu.GetSecItemValue('session'), { errCode: 0, itemValue: secret });
    const store = fs.readFileSync(path.join(folder, 'profile', 'Credentials', 'credentials.json'), 'utf8');
    assert.equal(store.includes('session'), true);
    assert.equal(store.includes(secret), false);
    // Blobs are written in hex: not there in that form either.
    assert.equal(store.toLowerCase().includes(Buffer.from(secret).toString('hex')), false);
    assert.equal(fs.statSync(path.join(folder, 'profile', 'Credentials', 'credentials.json')).mode & 0o777, 0o600);

    sim.failApi('CryptProtectData', 13);
    assert.equal(nu.StoreSecItem('session', 'replacement'), 1);
    sim.clearApiFailures();
    assert.equal(nu.GetSecItemValue('session').itemValue, secret);

    assert.equal(nu.StoreSecItem('empty', ''), 0);
    assert.deepEqual(nu.GetSecItemValue('empty'), { errCode: 0, itemValue: '' });
    sim.failApi('CryptUnprotectData', 13);
    assert.deepEqual(nu.GetSecItemValue('empty'), { errCode: 1, itemValue: '' });
    sim.clearApiFailures();

    assert.equal(nu.DiscardSecItem('session'), 0);
    assert.equal(nu.DiscardSecItem('session'), 1);
    assert.deepEqual(nu.GetSecItemValue('session'), { errCode: 1, itemValue: '' });
    assert.equal(nu.DecryptOldValue(''), '');
    assert.equal(nu.DecryptOldValue('QUJD'), '');
  } finally {
    nu.Destroy();
  }
  const log = readLog(logPath);
  assert.match(log, /SecureStorage::Store\(\): Success\. Name: 'session'/);
  assert.equal(log.includes('token-7f3a'), false);
});

test('signature checks', () => {
  const folder = scratch();
  start(folder);
  try {
    assert.deepEqual(nu.GetCertificate(path.join(testFiles, 'signed-prod.exe')),
      { certificateType: 0, message: 'NIVRA_PROD_CERTIFICATE' });
    assert.deepEqual(nu.GetCertificate(path.join(testFiles, 'signed-dev.exe')),
      { certificateType: 1, message: 'NIVRA_DEV_CERTIFICATE' });
    assert.deepEqual(nu.GetCertificate(path.join(testFiles, 'signed-other.exe')),
      { certificateType: 2, message: 'NONE_NIVRA_CERTIFICATE: Example Tools Ltd' });
    assert.deepEqual(nu.GetCertificate(path.join(testFiles, 'unsigned.exe')),
      { certificateType: 3, message: 'TRUST_E_NOSIGNATURE:TRUST_E_NOSIGNATURE: LastError: 2148204800' });
    assert.deepEqual(nu.GetCertificate(path.join(folder, 'missing.exe')),
      { certificateType: -1, message: 'FILE_NOT_FOUND' });
    assert.deepEqual(nu.GetCertificate(path.join(testFiles, 'moved-table-prod.exe')),
      { certificateType: 3, message: 'TRUST_E_BAD_DIGEST' });
    // Neither read whole nor waited on: answers, never exceptions.
    const fifo = path.join(folder, 'pipe.exe');
    require('node:child_process').execFileSync('mkfifo', [fifo]);
    for (const device of [fifo, '/dev/zero']) {
      assert.deepEqual(nu.GetCertificate(device), { certificateType: 4, message: 'CRYPT_E_FILE_ERROR' });
    }
  } finally {
    nu.Destroy();
  }
});
