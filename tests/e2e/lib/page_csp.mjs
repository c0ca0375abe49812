// The hashes a page's Content-Security-Policy must list for its own inline script and style.
import { createHash } from 'node:crypto';

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const inline = (html, tag) => [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))].map((m) => m[1]);

export function inlineHashes(html) {
  return { script: inline(html, 'script').map(hash), style: inline(html, 'style').map(hash) };
}

export function policyOf(html) {
  return (html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/) ?? [])[1] ?? '';
}
