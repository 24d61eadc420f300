// Text escaped for the markup it enters: SVG and HTML of the pages, XML of the Office parts.

// Text into SVG or HTML, attribute values included.
function escapeMarkup(value) {
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;')
    .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Text into an Office XML part: escaped, without the characters XML 1.0 cannot hold (control
// characters, lone surrogates), which Office refuses whole files for.
function escapeXml(value) {
  return String(value == null ? '' : value)
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
    .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
}

export { escapeMarkup, escapeXml };
