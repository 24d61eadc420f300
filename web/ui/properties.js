// The document's properties (Alt+Entrée): the file, the Publisher that saved it, its pages and
// their sizes, its fonts and the ones Ombrel draws them with, and what the file says about
// itself (title, author, dates), in a dialog of its own.

const NBSP = '\u00a0';

// Publisher's own version numbers, as its files record them.
const PUBLISHER = { 3: '95', 4: '97', 5: '98', 6: '2000', 10: '2002', 11: '2003', 12: '2007', 14: '2010', 15: '2013', 16: '2016 ou plus récent' };

/** @param {string|number|undefined} version */
function publisherName(version) {
  const major = Number.parseInt(String(version ?? ''), 10);
  if (!Number.isFinite(major)) return '';
  return PUBLISHER[major] ? 'Microsoft Publisher ' + PUBLISHER[major] : 'Microsoft Publisher (version ' + major + ')';
}

const cm = (points) => ((points / 72) * 2.54).toFixed(1).replace('.', ',');

/** "21,0 × 29,7 cm (4 pages)", one line per distinct size, in the order met. */
function pageSizes(pages) {
  const sizes = new Map();
  for (const p of pages) {
    const key = cm(p.width) + NBSP + '×' + NBSP + cm(p.height) + NBSP + 'cm';
    sizes.set(key, (sizes.get(key) || 0) + 1);
  }
  return [...sizes].map(([size, n]) => size + ' (' + n + (n > 1 ? ' pages)' : ' page)'));
}

function frenchDate(text) {
  const date = new Date(text);
  if (!text || Number.isNaN(date.getTime())) return '';
  return date.toLocaleString('fr-FR', { dateStyle: 'long', timeStyle: 'short' });
}

/**
 * @typedef {{ name: string, bytes?: number, pages: { width: number, height: number }[],
 *   properties?: Record<string, string>, fonts?: { name: string, drawnWith: string }[] }} Facts
 * `properties`: the converter's record of the file's own properties (title, author, appVersion,
 * created, saved...) and its "meta" record (dc:title, dc:creator, meta:creation-date, dc:date).
 */

/** The rows the dialog shows: [label, value] with the empty ones left out. @param {Facts} facts */
function propertyRows(facts) {
  const p = facts.properties || {};
  const first = (...keys) => keys.map((k) => p[k]).find((v) => v != null && String(v).trim() !== '') || '';
  const rows = [
    ['Fichier', facts.name],
    ['Taille', facts.bytes ? (facts.bytes / 1024).toFixed(0) + NBSP + 'Ko' : ''],
    ['Enregistré par', publisherName(first('appVersion'))],
    ['Pages', String(facts.pages.length)],
    ['Format des pages', pageSizes(facts.pages).join('\n')],
    ['Titre', first('title', 'dc:title')],
    ['Sujet', first('subject', 'dc:subject')],
    ['Auteur', first('author', 'meta:initial-creator', 'dc:creator')],
    ['Modifié par', first('lastAuthor')],
    ['Société', first('company')],
    ['Responsable', first('manager')],
    ['Catégorie', first('category')],
    ['Mots-clés', first('keywords', 'meta:keyword')],
    ['Commentaires', first('comments', 'dc:description')],
    ['Créé le', frenchDate(first('created', 'meta:creation-date'))],
    ['Modifié le', frenchDate(first('saved', 'modified', 'dc:date'))],
  ];
  return rows.filter(([, value]) => String(value || '').trim() !== '');
}

let dialog = null;

function build() {
  dialog = document.createElement('dialog');
  dialog.id = 'properties';
  dialog.setAttribute('aria-labelledby', 'properties-title');
  dialog.innerHTML = '<form method="dialog" class="dlg"><h2 id="properties-title">Propriétés du document</h2>'
    + '<div class="dlg-body"><dl class="properties"></dl><h3>Polices</h3><table class="fonts"><thead><tr>'
    + '<th scope="col">Dans le document</th><th scope="col">Affichée avec</th></tr></thead><tbody></tbody></table></div>'
    + '<div class="row end"><button type="submit" class="btn" autofocus>Fermer</button></div></form>';
  document.body.append(dialog);
}

/** @param {Facts} facts */
export function showProperties(facts) {
  if (!dialog) build();
  const list = dialog.querySelector('dl');
  list.replaceChildren();
  for (const [label, value] of propertyRows(facts)) {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  const body = dialog.querySelector('tbody');
  body.replaceChildren();
  for (const font of facts.fonts || []) {
    const row = document.createElement('tr');
    for (const text of [font.name, font.drawnWith === font.name ? 'la même' : font.drawnWith]) {
      const cell = document.createElement('td');
      cell.textContent = text;
      row.append(cell);
    }
    body.append(row);
  }
  dialog.querySelector('h3').hidden = dialog.querySelector('table').hidden = !(facts.fonts || []).length;
  if (!dialog.open) dialog.showModal();
}
