// Storage of the identity server's models (sessions, grants, codes, tokens) in one JSON file of a
// state folder, so that a restarted server still knows the sessions it issued. Every change
// rewrites the file atomically (owner-only); expired entries are dropped when it is read and
// written. Small by design: the demo holds a handful of entries.
import fs from 'node:fs';

const grantable = new Set(['AccessToken', 'AuthorizationCode', 'RefreshToken', 'DeviceCode',
  'BackchannelAuthenticationRequest']);

const now = () => Math.floor(Date.now() / 1000);

// Writes text to file through a temporary file beside it, readable by this user only.
export function writeFileAtomically(file, text) {
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, text, { mode: 0o600 });
  fs.renameSync(temporary, file);
}

// Reads a JSON file written by writeFileAtomically; undefined when it is missing.
export function readJsonFile(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (err) {
    if (err.code === 'ENOENT') return undefined;
    throw new Error(`cannot read ${file}: ${err.message}`);
  }
}

// entries: key -> {value, expiresAt (seconds since the epoch, 0 for never)}
class FileStore {
  constructor(file) {
    this.file = file;
    this.entries = new Map(Object.entries(readJsonFile(file) || {}));
    this.prune();
  }

  prune() {
    const t = now();
    for (const [key, entry] of this.entries) if (entry.expiresAt && entry.expiresAt <= t) this.entries.delete(key);
  }

  get(key) {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    if (entry.expiresAt && entry.expiresAt <= now()) {
      this.entries.delete(key);
      return undefined;
    }
    return entry.value;
  }

  set(key, value, expiresIn) {
    this.entries.set(key, { value, expiresAt: expiresIn ? now() + expiresIn : 0 });
  }

  delete(key) {
    this.entries.delete(key);
  }

  save() {
    this.prune();
    writeFileAtomically(this.file, `${JSON.stringify(Object.fromEntries(this.entries))}\n`);
  }
}

// The provider's adapter class for a store file: new (fileAdapter(file))(modelName).
export function fileAdapter(file) {
  const store = new FileStore(file);
  return class FileAdapter {
    constructor(model) {
      this.model = model;
    }

    key(id) {
      return `${this.model}:${id}`;
    }

    async upsert(id, payload, expiresIn) {
      const key = this.key(id);
      if (this.model === 'Session') store.set(`sessionUid:${payload.uid}`, id, expiresIn);
      if (grantable.has(this.model) && payload.grantId) {
        const grantKey = `grant:${payload.grantId}`;
        const members = store.get(grantKey) || [];
        if (!members.includes(key)) members.push(key);
        store.set(grantKey, members, expiresIn);
      }
      if (payload.userCode) store.set(`userCode:${payload.userCode}`, id, expiresIn);
      store.set(key, payload, expiresIn);
      store.save();
    }

    async find(id) {
      return store.get(this.key(id));
    }

    async findByUid(uid) {
      const id = store.get(`sessionUid:${uid}`);
      return id === undefined ? undefined : this.find(id);
    }

    async findByUserCode(userCode) {
      const id = store.get(`userCode:${userCode}`);
      return id === undefined ? undefined : this.find(id);
    }

    async consume(id) {
      const key = this.key(id);
      const entry = store.entries.get(key);
      if (!entry) return;
      entry.value = { ...entry.value, consumed: now() };
      store.save();
    }

    async destroy(id) {
      store.delete(this.key(id));
      store.save();
    }

    async revokeByGrantId(grantId) {
      const grantKey = `grant:${grantId}`;
      for (const key of store.get(grantKey) || []) store.delete(key);
      store.delete(grantKey);
      store.save();
    }
  };
}
