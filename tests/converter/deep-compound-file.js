'use strict';
// Builds a compound file whose storages nest `depth` deep (each the only child of the one
// before): valid as a container, absurd as a document, and deep enough that reading its
// directory recursively needs more than the module's 64 KiB stack.
function deepCompoundFile(depth) {
  const SECTOR = 512;
  const entry = (name, type, child) => {
    const e = Buffer.alloc(128);
    const utf16 = Buffer.from(name + '\0', 'utf16le');
    utf16.copy(e, 0);
    e.writeUInt16LE(utf16.length, 0x40);
    e[0x42] = type;
    e[0x43] = 1;
    e.writeUInt32LE(0xFFFFFFFF, 0x44);
    e.writeUInt32LE(0xFFFFFFFF, 0x48);
    e.writeUInt32LE(child, 0x4C);
    e.writeUInt32LE(0xFFFFFFFE, 0x74);
    return e;
  };
  const entries = [entry('Root Entry', 5, 1)];
  for (let i = 1; i <= depth; i++) entries.push(entry(`S${i}`, 1, i < depth ? i + 1 : 0xFFFFFFFF));
  let directory = Buffer.concat(entries);
  directory = Buffer.concat([directory, Buffer.alloc((SECTOR - (directory.length % SECTOR)) % SECTOR)]);
  const dirSectors = directory.length / SECTOR;
  let fatSectors = 1;
  while (Math.ceil((fatSectors + dirSectors) / 128) > fatSectors) fatSectors++;
  const fat = Buffer.alloc(fatSectors * SECTOR, 0xFF);
  for (let i = 0; i < fatSectors; i++) fat.writeUInt32LE(0xFFFFFFFD, 4 * i);
  for (let i = 0; i < dirSectors; i++) {
    fat.writeUInt32LE(i + 1 < dirSectors ? fatSectors + i + 1 : 0xFFFFFFFE, 4 * (fatSectors + i));
  }
  const header = Buffer.alloc(SECTOR, 0);
  Buffer.from('D0CF11E0A1B11AE1', 'hex').copy(header, 0);
  header.writeUInt16LE(0x3E, 0x18);
  header.writeUInt16LE(3, 0x1A);
  header.writeUInt16LE(0xFFFE, 0x1C);
  header.writeUInt16LE(9, 0x1E);
  header.writeUInt16LE(6, 0x20);
  header.writeUInt32LE(fatSectors, 0x2C);
  header.writeUInt32LE(fatSectors, 0x30);
  header.writeUInt32LE(4096, 0x38);
  header.writeUInt32LE(0xFFFFFFFE, 0x3C);
  header.writeUInt32LE(0xFFFFFFFE, 0x44);
  for (let i = 0; i < 109; i++) header.writeUInt32LE(i < fatSectors ? i : 0xFFFFFFFF, 0x4C + 4 * i);
  return Buffer.concat([header, fat, directory]);
}

module.exports = { deepCompoundFile };
