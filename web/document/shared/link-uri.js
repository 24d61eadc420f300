// A link's target as a URI that a reader opens (Office, a PDF viewer), or null: Windows paths
// become file: URIs, stray characters are escaped; anything without a scheme (a place in the
// document) or with one that would run something is left out.
export function linkUri(href) {
  let h = String(href == null ? '' : href).trim();
  if (!h || h === '#') return null;
  if (/^[a-z]:[\\/]/i.test(h)) h = 'file:///' + h.replace(/\\/g, '/');
  else if (/^\\\\[^\\]/.test(h)) h = 'file:' + h.replace(/\\/g, '/');
  if (!/^[a-z][a-z0-9+.-]*:/i.test(h)) h = /^www\./i.test(h) ? 'http://' + h : '';
  // Schemes that open a page, a message or a file, never a script.
  if (!/^(https?|ftp|mailto|file|tel):/i.test(h)) return null;
  // One fragment at most; every character outside URIs' own set escaped.
  const hash = h.indexOf('#');
  if (hash >= 0) h = h.slice(0, hash + 1) + h.slice(hash + 1).replace(/#/g, '%23');
  h = h.replace(/%(?![0-9a-f]{2})/gi, '%25').replace(/[^A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]/g,
    (ch) => encodeURIComponent(ch));
  try {
    new URL(h);
    return h;
  } catch {
    return null;
  }
}

// A link to a page of the document, as the converter writes it ("#page=N", N counted from 1
// among the pages written): N, else null.
export function linkedPage(href) {
  const m = /^#(?:page=)?(\d+)$/i.exec(String(href == null ? '' : href).trim());
  return m && Number(m[1]) >= 1 ? Number(m[1]) : null;
}
