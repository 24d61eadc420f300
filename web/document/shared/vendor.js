// The vendor libraries that ship as classic scripts (JSZip, rtf.js's metafile renderers),
// served under vendor/: each is loaded once, on first use, by a script element of its own,
// and handed out from here; nothing else reads the globals they define.
// Under node (the unit tests) JSZip comes from the installed package and the metafile
// renderers are absent.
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

let metafiles = null;

// rtf.js's WMF and EMF renderers, quiet; metafileRenderers() has them once this resolves.
async function loadMetafileRenderers() {
  await Promise.all([loadScript('WMFJS.bundle.min.js'), loadScript('EMFJS.bundle.min.js')]);
  if (metafiles) return;
  for (const decoder of [globalThis.WMFJS, globalThis.EMFJS]) {
    try {
      decoder.loggingEnabled(false);
    } catch {
      /* logging stays on */
    }
  }
  metafiles = { WMFJS: globalThis.WMFJS, EMFJS: globalThis.EMFJS };
}

/** @returns {{ WMFJS: any, EMFJS: any } | null} the renderers, null until they are loaded */
const metafileRenderers = () => metafiles;

export { createZip, loadJsZip, loadMetafileRenderers, metafileRenderers };
