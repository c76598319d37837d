'use strict';
// Helpers for tests that wait for callbacks from native threads. A running graph or
// speech stream keeps node's event loop alive through its callbacks, but other
// callbacks (the probe's, a stopped graph's) do not, so a test that waits for calls
// holds the loop itself until the wait ends.

// Resolves with the first `count` calls' arguments, in arrival order.
function collectCalls(count, { timeoutMs = 10000 } = {}) {
  const calls = [];
  let settle;
  const done = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`only ${calls.length} of ${count} calls arrived`)), timeoutMs);
    settle = () => {
      clearTimeout(timer);
      resolve(calls);
    };
  });
  const callback = (...args) => {
    calls.push(args);
    if (calls.length === count) settle();
  };
  return { callback, done };
}

module.exports = { collectCalls };
