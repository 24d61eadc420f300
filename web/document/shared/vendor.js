// The vendor library that ships as a classic script (JSZip), served under vendor/: loaded
// once, on first use, by a script element of its own, and handed out from here; nothing else
// reads the global it defines. Under node (the unit tests) JSZip comes from the installed
// package.
import { servedUrl } from './served.js';
import { said } from './export-error.js';

const NOT_LOADED = 'la bibliothèque de compression (JSZip) n’a pas pu être chargée';

/** @type {Promise<any> | null} JSZip, once asked for; a failed load is tried again next time */
let jsZip = null;

function scriptJsZip() {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = servedUrl('vendor/jszip.min.js');
    script.onload = () => (globalThis.JSZip ? resolve(globalThis.JSZip) : reject(said(NOT_LOADED)));
    script.onerror = () => reject(said(NOT_LOADED, new Error('vendor/jszip.min.js did not load')));
    document.head.append(script);
  });
}

/** @returns {Promise<any>} the JSZip constructor */
function loadJsZip() {
  if (!jsZip) {
    jsZip = typeof document === 'undefined' ? import('jszip').then((m) => m.default) : scriptJsZip();
    jsZip.catch(() => { jsZip = null; });
  }
  return jsZip;
}

/** @returns {Promise<any>} a new, empty JSZip archive */
async function createZip() {
  const JSZip = await loadJsZip();
  return new JSZip();
}

export { createZip, loadJsZip };
