// Why a file cannot be opened, in words the user can act on. The bytes are looked at before any
// conversion (an empty file, a file that is no compound file, a compound file cut short, the
// very first Publisher format); the converter's own verdicts arrive as code words, the version
// case as "unsupported_version" or "unsupported_version:<version>".

const NBSP = '\u00a0';
const CFB = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
// Publisher 1.0 wrote its own format, a plain file starting like the later "Contents" stream.
const EARLY_PUB = [0xe7, 0xac];
const CFB_HEADER = 512;
const LAST_SECTOR = 0xfffffff9;

const TEXTS = {
  emptyFile: `Ce fichier est vide (0${NBSP}octet)${NBSP}: il ne contient aucun document.`,
  notPub: 'Ce fichier n’est pas un document Publisher (.pub).',
  unsupported: 'Ce fichier n’est pas un document Publisher (.pub), ou son format n’est pas reconnu.',
  damaged: `Ce document Publisher est endommagé ou incomplet${NBSP}: sa lecture a échoué.`,
  truncated: `Ce document Publisher est incomplet${NBSP}: le fichier s’arrête avant la fin (copie ou téléchargement interrompu${NBSP}?).`,
  versionOf: 'Ce fichier a été créé avec Publisher {version}, une version qu’Ombrel ne sait pas encore lire.',
  versionUnknown: 'Ce fichier a été créé avec une version de Publisher qu’Ombrel ne sait pas encore lire.',
  earlyVersion: '1.0',
  internal: 'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
  noPage: 'Le fichier a été lu, mais aucune page n’a pu en être extraite.',
  tooLarge: `Ce document Publisher est trop lourd ou endommagé${NBSP}: sa lecture a été arrêtée.`,
  read: 'Le fichier n’a pas pu être lu sur le disque.',
};

// code -> [text key, whether asking us to recover the file can help]
const CODES = {
  empty_file: ['emptyFile', false],
  not_pub: ['notPub', false],
  unsupported: ['unsupported', false],
  truncated: ['truncated', true],
  parse_failed: ['damaged', true],
  damaged: ['damaged', true],
  exception: ['internal', true],
  empty: ['noPage', true],
  no_page: ['noPage', true],
  too_large: ['tooLarge', true],
  read: ['read', false],
};

const startsWith = (bytes, sig) => bytes.length >= sig.length && sig.every((b, i) => bytes[i] === b);

// A compound file whose header points at sectors past the end of the bytes was cut short.
function cutShort(bytes) {
  if (bytes.length < CFB_HEADER) return true;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const shift = view.getUint16(0x1e, true);
  if (shift !== 9 && shift !== 12) return true;
  const size = 2 ** shift;
  // A last sector a writer did not pad out still starts inside the file.
  const inside = (sector) => sector > LAST_SECTOR || (sector + 1) * size < bytes.length;
  if (!inside(view.getUint32(0x30, true))) return true;
  const fatSectors = Math.min(view.getUint32(0x2c, true), 109);
  for (let i = 0; i < fatSectors; i++) if (!inside(view.getUint32(0x4c + 4 * i, true))) return true;
  return false;
}

// The code of what is wrong with the bytes before any conversion, or '' when they may be read.
function check(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length === 0) return 'empty_file';
  if (startsWith(bytes, EARLY_PUB)) return 'unsupported_version:' + TEXTS.earlyVersion;
  if (!startsWith(bytes, CFB)) return bytes.length < CFB.length && startsWith(CFB, bytes) ? 'truncated' : 'not_pub';
  return cutShort(bytes) ? 'truncated' : '';
}

// { text, rescue } for a code; unknown codes are internal failures.
function describe(code) {
  const word = String(code || '');
  if (word === 'unsupported_version' || word.startsWith('unsupported_version:')) {
    const version = word.slice('unsupported_version:'.length).trim();
    const text = version && word.includes(':') ? TEXTS.versionOf.replace('{version}', version) : TEXTS.versionUnknown;
    return { text, rescue: false };
  }
  const [key, rescue] = Object.hasOwn(CODES, word) ? CODES[word] : CODES.exception;
  return { text: TEXTS[key], rescue };
}

export const openErrors = Object.freeze({ check, describe });
