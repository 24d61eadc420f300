// The list of the window's keyboard shortcuts (Ctrl+Maj+? or F1), in a dialog of its own.

/** @type {[string, string][][]} groups of [keys, what they do] */
const SHORTCUTS = [
  [
    ['Ctrl+O', 'Ouvrir des fichiers Publisher'],
    ['Ctrl+S', 'Enregistrer en PDF'],
    ['Ctrl+P', 'Imprimer'],
    ['Ctrl+W', 'Fermer la fenêtre'],
  ],
  [
    ['Page suivante, Page précédente', 'Page suivante ou précédente'],
    ['Début, Fin', 'Première ou dernière page'],
    ['Ctrl+plus, Ctrl+moins', 'Zoom avant ou arrière'],
    ['Ctrl+0', 'Taille réelle'],
    ['Ctrl+F, F3, Maj+F3', 'Rechercher, résultat suivant ou précédent'],
    ['Ctrl+A, Ctrl+C', 'Tout sélectionner, copier'],
    ['Ctrl+→, Ctrl+←', 'Tourner les pages à droite ou à gauche'],
    ['D', 'Pages en vis-à-vis ou une par une'],
    ['Alt+Entrée', 'Propriétés du document'],
  ],
  [
    ['F11', 'Plein écran (les pages seules)'],
    ['F5', 'Présentation : une page à la fois'],
    ['Flèches, Espace, clic', 'Pendant la présentation : page suivante ou précédente'],
    ['Échap', 'Quitter le plein écran ou la présentation'],
  ],
  [
    ['Flèches haut et bas', 'Dans les miniatures : page précédente ou suivante'],
    ['Ctrl+Maj+?, F1', 'Cette liste'],
  ],
];

let dialog = null;

function build() {
  dialog = document.createElement('dialog');
  dialog.id = 'shortcuts';
  dialog.setAttribute('aria-labelledby', 'shortcuts-title');
  const form = document.createElement('form');
  form.method = 'dialog';
  form.className = 'dlg';
  const body = document.createElement('div');
  body.className = 'dlg-body';
  const title = document.createElement('h2');
  title.id = 'shortcuts-title';
  title.textContent = 'Raccourcis clavier';
  form.append(title);
  for (const group of SHORTCUTS) {
    const list = document.createElement('dl');
    list.className = 'shortcut-list';
    for (const [keys, does] of group) {
      const dt = document.createElement('dt');
      for (const [i, part] of keys.split(', ').entries()) {
        if (i) dt.append(', ');
        const kbd = document.createElement('kbd');
        kbd.textContent = part;
        dt.append(kbd);
      }
      const dd = document.createElement('dd');
      dd.textContent = does;
      list.append(dt, dd);
    }
    body.append(list);
  }
  const row = document.createElement('div');
  row.className = 'row end';
  const close = document.createElement('button');
  close.type = 'submit';
  close.className = 'btn';
  close.autofocus = true;
  close.textContent = 'Fermer';
  row.append(close);
  form.append(body, row);
  dialog.append(form);
  document.body.append(dialog);
}

export function showShortcuts() {
  if (!dialog) build();
  if (!dialog.open) dialog.showModal();
}

/** Ctrl+Maj+? (the key that gives « ? », whatever the keyboard) and F1. */
export const isShortcutListKey = (event) =>
  event.key === 'F1' || ((event.ctrlKey || event.metaKey) && (event.key === '?' || (event.shiftKey && event.code === 'Slash')));
