// A small zip writer for test archives: names as raw bytes, Unix modes, stored and deflated
// entries, and a wrong CRC on demand. No ZIP64, no encryption.
import zlib from 'node:zlib';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(data) {
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i += 1) c = CRC_TABLE[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const S_IFDIR = 0o040000;
const S_IFREG = 0o100000;

function dosTime(date) {
  const d = date || new Date(Date.UTC(2024, 0, 1));
  return {
    time: (d.getUTCHours() << 11) | (d.getUTCMinutes() << 5) | Math.floor(d.getUTCSeconds() / 2),
    date: ((d.getUTCFullYear() - 1980) << 9) | ((d.getUTCMonth() + 1) << 5) | d.getUTCDate(),
  };
}

// One entry: {name | nameBase64, text | base64 | data (Buffer), mode?, method?: "store" | "deflate",
// badCrc?, utf8?}. A name ending in "/" is a folder. mode is the full Unix mode (0o120777 for a
// link whose content is its target); without one, files get 0644 and folders 0755.
export function normalizeEntry(entry) {
  const name = entry.nameBase64 !== undefined ? Buffer.from(entry.nameBase64, 'base64') : Buffer.from(String(entry.name), 'utf8');
  let data;
  if (Buffer.isBuffer(entry.data)) data = entry.data;
  else if (entry.base64 !== undefined) data = Buffer.from(entry.base64, 'base64');
  else data = Buffer.from(entry.text === undefined ? '' : String(entry.text), 'utf8');
  const folder = name.length > 0 && name[name.length - 1] === 0x2f;
  const mode = entry.mode !== undefined ? Number(entry.mode) : (folder ? S_IFDIR | 0o755 : S_IFREG | 0o644);
  return { name, data, mode, folder, method: entry.method || (folder ? 'store' : 'deflate'), badCrc: !!entry.badCrc, utf8: !!entry.utf8 };
}

// entries: an array as above, or an object mapping names to texts.
export function makeZip(entries, modified) {
  const list = Array.isArray(entries) ? entries : Object.entries(entries || {}).map(([name, text]) => ({ name, text }));
  const { time, date } = dosTime(modified);
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const raw of list) {
    const e = normalizeEntry(raw);
    const deflate = e.method === 'deflate' && !e.folder;
    const body = deflate ? zlib.deflateRawSync(e.data) : e.data;
    let crc = crc32(e.data);
    if (e.badCrc) crc = (crc ^ 0xdeadbeef) >>> 0;
    const flags = e.utf8 ? 0x0800 : 0;
    const method = deflate ? 8 : 0;

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(flags, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt16LE(time, 10);
    local.writeUInt16LE(date, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(body.length, 18);
    local.writeUInt32LE(e.data.length, 22);
    local.writeUInt16LE(e.name.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, e.name, body);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4); // made by Unix
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(flags, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt16LE(time, 12);
    central.writeUInt16LE(date, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(e.data.length, 24);
    central.writeUInt16LE(e.name.length, 28);
    central.writeUInt16LE(0, 30);
    central.writeUInt16LE(0, 32);
    central.writeUInt16LE(0, 34);
    central.writeUInt16LE(0, 36);
    central.writeUInt32LE(((e.mode & 0xffff) << 16 | (e.folder ? 0x10 : 0)) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, e.name);

    offset += local.length + e.name.length + body.length;
  }
  const centralSize = centrals.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(list.length, 8);
  end.writeUInt16LE(list.length, 10);
  end.writeUInt32LE(centralSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

// The unpacked size of the entries (file contents only).
export function unpackedSize(entries) {
  const list = Array.isArray(entries) ? entries : Object.entries(entries || {}).map(([name, text]) => ({ name, text }));
  return list.reduce((n, raw) => n + normalizeEntry(raw).data.length, 0);
}
