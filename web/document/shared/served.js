// Where the files the build puts beside the library are served (fonts, vendor libraries, the
// colour profile): under the library's own folder, whatever address the page loads it from.

const LIBRARY_URL = new URL('../', import.meta.url).href;

/** @param {string} path relative to the library's folder, e.g. "fonts/sans-R.ttf" */
export const servedUrl = (path) => LIBRARY_URL + path;
