// Debian's Chromium, headless and quiet: no browser is ever downloaded and nothing is fetched
// beyond what a test asks for.
import { chromium } from 'playwright-core';

// `args` go after the usual ones, e.g. host-resolver rules that point test names at loopback.
export function launchChromium(args = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', ...args],
  });
}
