// How every writer says that it failed: in French, for the window and the report's message
// column, naming the export, the page it failed on and what failed ("l’export PNG a échoué sur
// la page 2 : …"). What failed is a cause's own French (`said`); a cause without one (the
// program's English, a browser's exception) is never shown: it stays in `cause`, for the console.

const EXPORT_NAMES = { pdf: 'PDF', png: 'PNG', txt: 'texte', pptx: 'PowerPoint', docx: 'Word', info: 'des informations' };
const INTERNAL = 'erreur interne de l’export';

class ExportError extends Error {
  /**
   * @param {string} kind the export: pdf, png, txt, pptx, docx or info
   * @param {number} page 1-based; 0 for the file as a whole
   * @param {any} cause
   */
  constructor(kind, page, cause) {
    const what = 'l’export ' + (EXPORT_NAMES[kind] || kind) + ' a échoué';
    const reason = cause && typeof cause.french === 'string' ? cause.french : INTERNAL;
    super((page ? what + ' sur la page ' + page : what) + ' : ' + reason);
    this.name = 'ExportError';
    this.kind = kind;
    this.page = page;
    this.cause = cause;
  }
}

/**
 * A cause the user can be told about, in French (an English `cause` behind it, if any).
 * @param {string} french
 * @param {any} [cause]
 * @returns {Error & { french: string }}
 */
function said(french, cause) {
  return Object.assign(new Error(french, { cause }), { french });
}

/**
 * The failure of an export as the user reads it: itself when it already is one (a writer
 * that knows its page said it), else an ExportError of `page`.
 * @param {string} kind @param {number} page @param {any} err
 * @returns {ExportError}
 */
function exportFailure(kind, page, err) {
  return err instanceof ExportError ? err : new ExportError(kind, page, err);
}

export { ExportError, said, exportFailure };
