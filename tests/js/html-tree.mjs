// A small reader for the markup that Core writes (double-quoted
// attributes, no comments), so page structure can be checked in Node.
// It refuses markup that does not nest, which is itself a fault.

const VOID = new Set(['img', 'br', 'meta', 'link', 'input', 'hr']);
const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", nbsp: '\u00a0' };

/**
 * @typedef {{tag: string, attrs: Object<string,string>, kids: Array<Node|string>, parent?: Node}} Node
 */

/** Parses markup into a root node whose kids are the top elements. */
export function parse(html) {
  const root = { tag: '#root', attrs: {}, kids: [] };
  let cur = root;
  const re = /<\/?([a-zA-Z][\w-]*)((?:\s+[\w:-]+="[^"]*")*)\s*(\/?)>|([^<]+)/g;
  let m, at = 0;
  while ((m = re.exec(html))) {
    if (m.index !== at) throw new Error('unreadable markup at ' + at + ': ' + html.slice(at, at + 40));
    at = re.lastIndex;
    if (m[4] !== undefined) {
      cur.kids.push(decode(m[4]));
      continue;
    }
    const tag = m[1].toLowerCase();
    if (m[0][1] === '/') {
      if (cur.tag !== tag) throw new Error('</' + tag + '> closes <' + cur.tag + '>');
      cur = cur.parent;
      continue;
    }
    const attrs = {};
    for (const a of m[2].matchAll(/([\w:-]+)="([^"]*)"/g)) attrs[a[1]] = decode(a[2]);
    const node = { tag, attrs, kids: [], parent: cur };
    cur.kids.push(node);
    if (!VOID.has(tag) && !m[3]) cur = node;
  }
  if (at !== html.length) throw new Error('unreadable markup at ' + at);
  if (cur !== root) throw new Error('<' + cur.tag + '> is never closed');
  return root;
}

function decode(s) {
  return s.replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (_, e) => ENTITIES[e]);
}

/** The classes of a node. */
export function classes(n) {
  return (n.attrs.class || '').split(/\s+/).filter(Boolean);
}

/** Element children of a node. */
export function elements(n) {
  return n.kids.filter((k) => typeof k !== 'string');
}

/** Every descendant element that has the class, in document order. */
export function all(n, cls) {
  const out = [];
  (function walk(x) {
    for (const k of elements(x)) {
      if (classes(k).includes(cls)) out.push(k);
      walk(k);
    }
  })(n);
  return out;
}

/** The first descendant element with the class, or undefined. */
export function one(n, cls) {
  return all(n, cls)[0];
}

/** Every descendant element with the tag name. */
export function tags(n, tag) {
  const out = [];
  (function walk(x) {
    for (const k of elements(x)) {
      if (k.tag === tag) out.push(k);
      walk(k);
    }
  })(n);
  return out;
}

/** The text content of a node. */
export function text(n) {
  if (!n) return '';
  return n.kids.map((k) => (typeof k === 'string' ? k : text(k))).join('');
}

/**
 * The SVG pictures (data URLs, decoded) of the style sheet's rules for
 * exactly `selector`, with the text after each picture up to the next
 * layer (its position, size and repeat), in order.
 * @returns {{svg: string, rest: string}[]}
 */
export function cssImages(css, selector) {
  const out = [];
  for (const rule of css.split('\n')) {
    const at = rule.indexOf('{');
    if (rule.slice(0, at) !== selector) continue;
    for (const m of rule.slice(at).matchAll(/url\("data:image\/svg\+xml,([^"]*)"\)([^,}]*)/g)) {
      out.push({ svg: decodeURIComponent(m[1]), rest: m[2].trim() });
    }
  }
  return out;
}
