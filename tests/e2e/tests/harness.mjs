// Shared pieces of the browser tests: the running test host (started by ./run), a fresh
// Chromium per test file, and small page helpers.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before } from 'node:test'
import { chromium } from 'playwright-core'

export const baseUrl = process.env.VELMORA_URL
export const localDir = process.env.VELMORA_LOCAL
export const hostLog = process.env.VELMORA_HOST_LOG
export const outDir = process.env.VELMORA_OUT ?? path.join(import.meta.dirname, '..', 'out')

if (!baseUrl || !localDir) {
  throw new Error('run these tests through tests/e2e/run (VELMORA_URL and VELMORA_LOCAL unset)')
}

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

export async function openBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-e2e-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1440, height: 900 },
    locale: 'de-DE',
    timezoneId: 'UTC',
  })
  const page = context.pages()[0] ?? (await context.newPage())
  const problems = []
  // Alert and confirmation boxes count as problems unless a test expects them.
  const dialogs = { expected: false, seen: [] }
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`))
  page.on('dialog', (dialog) => {
    if (dialogs.expected) {
      dialogs.seen.push(`${dialog.type()}: ${dialog.message()}`)
      dialog.accept().catch(() => {})
      return
    }
    problems.push(`unexpected ${dialog.type()}: ${dialog.message()}`)
    dialog.dismiss().catch(() => {})
  })
  page.setDefaultTimeout(10_000)
  trackBridgeCalls(page)
  return {
    page,
    problems,
    dialogs,
    async close() {
      await context.close()
      fs.rmSync(profile, { recursive: true, force: true })
    },
  }
}

// One browser for the tests of a file: the returned object gets page and problems once it runs.
export function useBrowser() {
  const session = {}
  let browser
  before(async () => {
    browser = await openBrowser()
    Object.assign(session, browser)
  })
  after(async () => {
    await browser?.close()
  })
  return session
}

export async function openApp(page) {
  await page.goto(baseUrl)
  await page.locator('.nav-item.active', { hasText: 'Übersicht' }).waitFor()
  await settle(page)
}

// Bridge calls in flight per page, and when the last one ended.
const bridgeCalls = new WeakMap()

function trackBridgeCalls(page) {
  const state = { open: 0, lastEnd: Date.now() }
  const isBridgeCall = (request) => new URL(request.url()).pathname.startsWith('/__velmora/')
  const ended = (request) => {
    if (!isBridgeCall(request)) return
    state.open = Math.max(0, state.open - 1)
    state.lastEnd = Date.now()
  }
  page.on('request', (request) => {
    if (isBridgeCall(request)) state.open += 1
  })
  page.on('requestfinished', ended)
  page.on('requestfailed', ended)
  bridgeCalls.set(page, state)
}

// Every bridge call is a fetch to the test host: no call open for a while means all answers are
// in. The load state alone is not enough: once the page has loaded, "networkidle" holds for good
// and no longer waits for the calls that a click starts.
const QUIET_MS = 250

export async function settle(page, timeoutMs = 10_000) {
  await page.waitForLoadState('networkidle')
  const state = bridgeCalls.get(page)
  if (!state) return
  const until = Date.now() + timeoutMs
  while (Date.now() < until) {
    if (state.open === 0 && Date.now() - state.lastEnd >= QUIET_MS) return
    await new Promise((resolve) => setTimeout(resolve, 25))
  }
}

export async function navigate(page, label) {
  await page.locator('.sidebar .nav-item', { hasText: label }).click()
  await settle(page)
}

export async function screenshot(page, name) {
  fs.mkdirSync(outDir, { recursive: true })
  await page.screenshot({ path: path.join(outDir, `${name}.png`) })
}

export async function overviewCount(page) {
  return Number(await page.locator('.big-number').textContent())
}

// Fills the open spool editor; keys are field ids, values typed into them.
export async function fillEditor(page, fields) {
  for (const [id, value] of Object.entries(fields)) {
    await page.locator(`.modal-container #${id}`).fill(String(value))
  }
}

export function editor(page) {
  return page.locator('.modal-container')
}

export function materialRows(page) {
  return page.locator('.spool-table tbody tr')
}

export async function labelsInTable(page) {
  return page.locator('.spool-table tbody .label-cell').allTextContents()
}

export function hostOutput() {
  return hostLog ? fs.readFileSync(hostLog, 'utf8') : ''
}

// The host replaces the file in place, so a read may catch it half-written: poll until the
// document parses and satisfies the check.
export async function waitForSettings(check, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs
  let last
  for (;;) {
    try {
      last = JSON.parse(fs.readFileSync(path.join(localDir, 'settings.json'), 'utf8'))
      if (check(last)) return last
    } catch {
      // not there or not complete yet
    }
    if (Date.now() > until) return last
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
}

export async function waitForDialogs(dialogs, count, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs
  while (dialogs.seen.length < count && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  return dialogs.seen
}

// Reads a value until it satisfies the check or the time is up, and returns the last one read, so
// the caller asserts on what the page reached rather than on what it showed after a fixed wait.
export async function poll(read, check, timeoutMs = 5_000) {
  const until = Date.now() + timeoutMs
  for (;;) {
    const value = await read()
    if (check(value) || Date.now() > until) return value
    await new Promise((resolve) => setTimeout(resolve, 25))
  }
}

// Stores a spool through the core as the page would send it; `fields` override a plain spool.
export function storeSpool(page, fields) {
  const spool = {
    id: null,
    manufacturer: 'E2E Lager',
    name_en: '',
    name_de: null,
    type: 'PLA',
    color: '#000000',
    color_name_en: '',
    color_name_de: '',
    color_code: null,
    colors: [],
    diameter: 1.75,
    weight_total: 1000,
    weight_empty: 200,
    weight_remaining: 1000,
    location: '',
    in_stock_spools: 1,
    in_stock_refills: 0,
    price: null,
    purchase_date: null,
    ...fields,
  }
  return page.evaluate((value) => window.__VELMORA__.invoke('save_spool', { spool: value }), spool)
}

export function storedWithLabel(page, label) {
  return page.evaluate(
    async (wanted) => (await window.__VELMORA__.invoke('get_spools', {})).filter((spool) => spool.name_en === wanted),
    label,
  )
}

export function assertNoProblems(problems) {
  assert.deepEqual(problems, [])
}

// Deletes the stored spools with these labels, so that a test leaves the table as it found it.
export async function removeSpools(page, labels) {
  await page.evaluate(async (wanted) => {
    for (const spool of await window.__VELMORA__.invoke('get_spools', {})) {
      if (wanted.includes(spool.name_en)) await window.__VELMORA__.invoke('delete_spool', { id: spool.id })
    }
  }, labels)
}
