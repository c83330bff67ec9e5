// The local demo's products: the demo account's entries, their catalogue items, covers drawn for
// Brisa, and packages built from the small product applications below and from the demo product
// of our own in tests/peers/product (main/: the application package, media/: the media package).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const DEMO_SUB = '5b2f0c1e-7d4a-4e8b-9a61-3c2d1f0e9b87';
// The built-in demo entry of the application (deployment keys demoProductNumber, demoServiceId).
export const DEMO_PRODUCT_NUMBER = '978-3-12-000001-7';
export const DEMO_SERVICE_ID = 'c0ffee00-demo-4b1d-8a11-000000000001';
// The demo account's product made from tests/peers/product.
export const PRODUCT_SERVICE_ID = '7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e05';

const escapeXml = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// A 300 x 420 cover: a coloured field, a motif of circles and the title in two lines.
function cover(title, subtitle, colour, accent) {
  // Greedy wrap at about 16 characters a line (26 px bold sans on 260 px).
  const lines = [];
  for (const word of title.split(' ')) {
    const last = lines.length - 1;
    if (last >= 0 && (lines[last].length + 1 + word.length) <= 16) lines[last] += ` ${word}`;
    else lines.push(word);
  }
  const header = 40 + lines.length * 34;
  const circles = [0, 1, 2, 3, 4].map((i) => `<circle cx="${60 + i * 45}" cy="${header + 150 - (i % 2) * 40}" r="${28 + i * 6}" fill="${accent}" opacity="${0.35 + i * 0.1}"/>`).join('');
  return `<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="300" height="420" viewBox="0 0 300 420">
<rect width="300" height="420" fill="${colour}"/>
<rect x="0" y="0" width="300" height="${header}" fill="#ffffff" opacity="0.92"/>
${lines.map((line, i) => `<text x="20" y="${52 + i * 34}" font-family="sans-serif" font-size="26" font-weight="bold" fill="#222">${escapeXml(line)}</text>`).join('\n')}
${circles}
<text x="20" y="395" font-family="sans-serif" font-size="18" fill="#ffffff">${escapeXml(subtitle)}</text>
</svg>
`;
}

function app(title, text) {
  return `<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>${escapeXml(title)}</title>
<link rel="stylesheet" href="style.css"></head>
<body><main><h1>${escapeXml(title)}</h1><p>${escapeXml(text)}</p>
<p><img src="media/bild.svg" alt="Abbildung" onerror="this.remove()"></p></main></body></html>
`;
}
const STYLE = 'body{font-family:sans-serif;margin:0;background:#fafafa}main{max-width:40em;margin:3em auto;padding:0 1em}\n';

const PRODUCT_FOLDER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'product');

// Zip entries of a folder's files and subfolders, names relative to it, in a stable order.
function folderEntries(root, below = '') {
  const entries = [];
  const names = fs.readdirSync(path.join(root, below), { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const item of names) {
    const name = below ? `${below}/${item.name}` : item.name;
    if (item.isDirectory()) {
      entries.push({ name: `${name}/` }, ...folderEntries(root, name));
    } else if (item.isFile()) {
      entries.push({ name, base64: fs.readFileSync(path.join(root, name)).toString('base64') });
    }
  }
  return entries;
}

const PRODUCTS = [
  {
    number: '978-3-12-316101-4', service: '7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e01', title: 'Mathematik Übungsheft 7',
    subtitle: 'Gleichungen und Funktionen', grade: '7', part: 'Schülerbuch', colour: '#2f6db5', accent: '#ffd23f',
    from: '2024-08-01T08:00:00+00:00',
  },
  {
    number: '978-3-12-316102-1', service: '7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e02', title: 'Biologie: Ökosysteme verstehen',
    subtitle: 'Wald, Wiese und Gewässer', grade: '8', part: 'Arbeitsheft', colour: '#3a8d47', accent: '#c7ef8a',
    from: '2023-09-15T08:00:00+00:00',
  },
  {
    number: '978-3-12-316103-8', service: '7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e03', title: 'deutsch.kompakt Grammatik für Klasse 5',
    subtitle: 'Wortarten und Satzglieder', grade: '5', part: 'Schülerbuch', colour: '#b5462f', accent: '#ffb38a',
    from: '2025-01-10T08:00:00+00:00',
  },
  {
    number: '978-3-12-316104-5', service: '7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e04', title: 'Erdkunde: Länder Europas',
    subtitle: 'Atlasarbeit und Karten', grade: '6', part: 'Lehrermaterial', colour: '#6b4fa3', accent: '#9fd8ff',
    from: undefined,
  },
  {
    number: '978-3-12-316105-6', service: PRODUCT_SERVICE_ID, title: 'Biologie entdecken 7',
    subtitle: 'Die Zelle', grade: '7', part: 'Schülerbuch', colour: '#1f7a74', accent: '#ffe08a',
    from: '2024-09-01T08:00:00+00:00', folder: PRODUCT_FOLDER,
  },
  {
    number: DEMO_PRODUCT_NUMBER, service: DEMO_SERVICE_ID, title: 'Brisa Demo-Kivo',
    subtitle: 'Zum Ausprobieren', grade: '5–10', part: 'Demo', colour: '#444c56', accent: '#f29f05',
    from: undefined, demo: true,
  },
];

export function demoDescription() {
  const covers = {};
  const catalogue = [];
  const packages = [];
  const entries = [];
  for (const p of PRODUCTS) {
    const coverName = `${p.number}.svg`;
    covers[coverName] = cover(p.title, p.subtitle, p.colour, p.accent);
    catalogue.push({
      additionalInfos: {
        produktnummer: p.number,
        titel: p.title,
        untertitel: p.subtitle,
        bestandteil: p.part,
        klassenstufe: p.grade,
        cover_url: `/covers/${coverName}`,
        dienstart: { id: '1', value: 'Kivo' },
        preis_euro_de: p.demo ? 0 : 24.5,
        is_kostenlos: !!p.demo,
        erscheinungs_datum_ist: '2023-06-01T00:00:00Z',
      },
    });
    packages.push({
      produktnummer: p.number, id: p.service, kind: 'base', modified: '2024-05-02T10:00:00Z',
      data: { aid: '1', title: 'Grundpaket', entrypoint: 'app.html', update_type: 'full', description: p.title },
      files: p.folder ? folderEntries(path.join(p.folder, 'main')) : [
        { name: 'app.html', text: app(p.title, `${p.subtitle} – Klassenstufe ${p.grade}.`) },
        { name: 'style.css', text: STYLE },
      ],
    });
    packages.push({
      produktnummer: p.number, id: p.service, kind: 'media', modified: '2024-05-02T10:00:00Z',
      data: { aid: '2', prerequest_aid: '1', title: 'Medienpaket', entrypoint: 'app.html', update_type: 'full' },
      files: p.folder ? folderEntries(path.join(p.folder, 'media')) : [
        { name: 'media/' },
        { name: 'media/bild.svg', text: cover(p.title, 'Abbildung', p.accent, p.colour) },
        { name: 'media/hinweis.txt', text: `Medien zu „${p.title}“.\n`, method: 'store' },
      ],
    });
    if (!p.demo) {
      const entry = {
        dienst_id: p.service, produktnummer: p.number, bookshelf_id: `bs-${p.number}`,
        customer_id: 'KD-100482', status_id: '1', user_id: DEMO_SUB,
        _links: { produkt: { href: `/catalog/api/1.0/public/produkt/${p.number}` } },
      };
      if (p.from) entry.from_date = p.from;
      entries.push(entry);
    }
  }
  return { users: [{ sub: DEMO_SUB, entries }], catalogue, packages, covers };
}
