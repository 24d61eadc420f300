'use strict';
// An X server of its own (Xvfb) on a free display, for tests of real browser windows.
//   const x = await startX();   // { display: ':5', stop() }
const { spawn } = require('node:child_process');

function startX() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    x.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ display: ':' + text.trim(), stop: () => x.kill() });
    });
    x.on('error', reject);
    x.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
}

module.exports = { startX };
