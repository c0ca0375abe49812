// The hashes a page's Content-Security-Policy must list for its own inline script and style.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const inline = (html, tag) => [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))].map((m) => m[1]);

export function inlineHashes(html) {
  return { script: inline(html, 'script').map(hash), style: inline(html, 'style').map(hash) };
}

export function policyOf(html) {
  return (html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/) ?? [])[1] ?? '';
}

// A page of the program's own carries one inline script and one inline style, and a policy that
// allows exactly those and the command channel, nothing from the network.
export function assertOwnPolicy(html) {
  const { script, style } = inlineHashes(html);
  assert.equal(script.length, 1);
  assert.equal(style.length, 1);
  assert.equal(policyOf(html),
    `default-src 'none'; script-src ${script[0]}; style-src ${style[0]}; connect-src zolmar-ipc:; base-uri 'none'; form-action 'none'`,
    'the hashes in the page must match its inline script and style');
  assert.match(html, /<html lang="en">/);
}
