// PDF object syntax: how a value of the writer becomes bytes of the file.
// Values are JS numbers (written to a hundred-thousandth), booleans, null, arrays, plain
// objects (dictionaries, keys written as names), references (Ref) and strings, which are
// written as they are: a string is PDF syntax already ("/Page", a name; str() for a text
// string). Keeping names as plain strings lets the writer build dictionaries as literals.

/** An indirect object's number; written as "n 0 R". */
export class Ref {
  /** @param {number} num */
  constructor(num) { this.num = num; }
  toString() { return this.num + ' 0 R'; }
}

/** A number as PDF writes it: at most five decimals, no exponent, no "-0", within ±1e9. */
export function num(n) {
  if (!Number.isFinite(n)) return '0';
  const r = Math.round(Math.max(-1e9, Math.min(1e9, n)) * 100000) / 100000;
  if (r === 0) return '0';
  if (Number.isInteger(r)) return String(r);
  return r.toFixed(5).replace(/0+$/, '');
}

/** A name from any text ("/Segoe#20MDL2"): bytes outside the regular set are escaped. */
export function name(text) {
  let out = '/';
  for (const b of new TextEncoder().encode(text)) {
    const regular = b > 0x20 && b < 0x7f && !'#()<>[]{}/%'.includes(String.fromCharCode(b));
    out += regular ? String.fromCharCode(b) : '#' + b.toString(16).padStart(2, '0').toUpperCase();
  }
  return out;
}

/** A text string: literal when it is printable ASCII, else UTF-16BE with its byte-order mark. */
export function str(text) {
  if (/^[\x20-\x7e]*$/.test(text)) return '(' + text.replace(/[\\()]/g, '\\$&') + ')';
  return '<FEFF' + utf16Hex(text) + '>';
}

/** UTF-16BE code units of `text` in hexadecimal. */
export function utf16Hex(text) {
  let out = '';
  for (let i = 0; i < text.length; i++) out += text.charCodeAt(i).toString(16).padStart(4, '0').toUpperCase();
  return out;
}

/** The syntax of `value` (see the top of the file). */
export function serialize(value) {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'number') return num(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'string') return value;
  if (value instanceof Ref) return value.toString();
  if (Array.isArray(value)) return '[' + value.map(serialize).join(' ') + ']';
  let out = '<<';
  for (const key of Object.keys(value)) {
    if (value[key] === undefined) continue;
    out += '/' + key + ' ' + serialize(value[key]);
  }
  return out + '>>';
}

/** A 2D matrix [a b c d e f] as the product m × n (m applied first). */
export function multiply(m, n) {
  return [
    m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
    m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
    m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5],
  ];
}

export const IDENTITY = Object.freeze([1, 0, 0, 1, 0, 0]);
