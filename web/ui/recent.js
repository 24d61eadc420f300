// The recent documents on the home screen: the host keeps the list (the page never names a
// path); one opens by its place in that list.

/**
 * @param {{ list: HTMLElement, section: HTMLElement, load: () => Promise<{ name: string, folder: string }[]>,
 *           open: (index: number) => void }} parts
 */
export async function showRecent({ list, section, load, open }) {
  let recent = [];
  try {
    recent = await load();
  } catch {
    recent = [];
  }
  list.replaceChildren();
  recent.forEach((doc, index) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'recent-doc';
    button.title = doc.folder + '/' + doc.name;
    const name = document.createElement('span');
    name.className = 'recent-name';
    name.textContent = doc.name;
    const folder = document.createElement('span');
    folder.className = 'recent-folder';
    folder.textContent = doc.folder;
    button.append(name, folder);
    button.addEventListener('click', () => open(index));
    item.append(button);
    list.append(item);
  });
  section.hidden = recent.length === 0;
}
