// The vendor library that ships as a classic script (JSZip), served under vendor/: loaded
// once, on first use, by a script element of its own, and handed out from here; nothing else
// reads the global it defines. Under node (the unit tests) JSZip comes from the installed
// package.
import { servedUrl } from './served.js';

const loading = new Map();   // script name -> promise of its loading

function loadScript(name) {
  let known = loading.get(name);
  if (!known) {
    known = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = servedUrl('vendor/' + name);
      script.onload = () => resolve();
      script.onerror = () => reject(new Error('vendor/' + name + ' did not load'));
      document.head.append(script);
    });
    known.catch(() => loading.delete(name));
    loading.set(name, known);
  }
  return known;
}

/** @returns {Promise<any>} a new, empty JSZip archive */
async function createZip() {
  const JSZip = await loadJsZip();
  return new JSZip();
}

async function loadJsZip() {
  if (typeof document === 'undefined') return (await import('jszip')).default;
  await loadScript('jszip.min.js');
  if (!globalThis.JSZip) throw new Error('JSZip missing');
  return globalThis.JSZip;
}

export { createZip, loadJsZip };
