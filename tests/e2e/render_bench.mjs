// The material table with 500, 2,000 and 10,000 spools, measured inside the page in headless
// Chromium: the time from the click on "Material" until the rows in view are painted, the time of a
// sort click until the re-sorted rows are painted, and the page's element count. The click's floor
// is the page's own get_spools call: one round trip through the bridge is timed alone just before,
// and the click's time without it is the page's own share. The goals are growth ratios from 500 to
// 10,000 spools, printed at the end.
import { fillSpoolDb } from './spool_db.mjs'
import { localDir, navigate, openApp, openBrowser } from './tests/harness.mjs'

const SIZES = [500, 2000, 10000]
const ROUNDS = 7
const build = process.env.VELMORA_BUILD
if (!build) throw new Error('run through tests/e2e/bench (VELMORA_BUILD unset)')

// In the page: resolves after the frame that shows `done()` true has been painted (a frame callback
// runs before its frame's paint, so the second one after the state is seen runs once it is on screen).
const PAGE_HELPERS = `
  window.__benchPainted = (done) => new Promise((resolve) => {
    const check = () => (done() ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(check))
    check()
  })
  // The rows in view are there: spool rows reach the bottom of the scrolling page, or every row is in.
  window.__benchRowsInView = (count) => {
    const rows = document.querySelectorAll('.spool-table tbody tr.spool-row')
    if (rows.length === 0) return false
    if (rows.length >= count) return true
    const scroller = document.querySelector('.page-content')
    return rows[rows.length - 1].getBoundingClientRect().bottom >= scroller.getBoundingClientRect().bottom
  }
`

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const spread = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`

async function measureSize(page, count) {
  fillSpoolDb({ build, count, local: localDir })
  const open = []
  const own = []
  const sort = []
  const fetches = []
  let elements = 0
  for (let round = 0; round < ROUNDS; round++) {
    await navigate(page, 'Übersicht')
    await page.evaluate(PAGE_HELPERS)
    const opened = await page.evaluate(async (n) => {
      const t = performance.now()
      const list = await window.__VELMORA__.invoke('get_spools', {})
      const fetchMs = performance.now() - t
      if (list.length !== n) throw new Error(`expected ${n} spools, the core has ${list.length}`)
      const link = [...document.querySelectorAll('.sidebar .nav-item')].find((el) => el.textContent.includes('Material'))
      const start = performance.now()
      link.click()
      await window.__benchPainted(() => window.__benchRowsInView(n))
      return { open: performance.now() - start, fetch: fetchMs, elements: document.getElementsByTagName('*').length }
    }, count)
    open.push(opened.open)
    fetches.push(opened.fetch)
    own.push(opened.open - opened.fetch)
    elements = opened.elements
    // A sort click on "Material" (each visit starts sorted by manufacturer): every spool re-sorted.
    const sorted = await page.evaluate(async () => {
      const header = [...document.querySelectorAll('.spool-table th.sortable')].find((th) => th.textContent.startsWith('Material'))
      const start = performance.now()
      header.click()
      await window.__benchPainted(() => header.querySelector('.sort-icon.active')?.textContent === '▲')
      return performance.now() - start
    })
    sort.push(sorted)
  }
  return { count, open, own, sort, fetches, elements }
}

const { page, close } = await openBrowser()
await openApp(page)
const results = []
for (const count of SIZES) {
  const r = await measureSize(page, count)
  results.push(r)
  console.log(
    `material table, ${String(count).padStart(5)} spools: click to painted rows ${median(r.open).toFixed(1)} ms (${spread(r.open)}), ` +
      `sort click ${median(r.sort).toFixed(1)} ms (${spread(r.sort)}), get_spools round trip alone ` +
      `${median(r.fetches).toFixed(1)} ms (the page's own share of the click ${median(r.own).toFixed(1)} ms), ` +
      `${r.elements} elements in the page (medians of ${ROUNDS})`,
  )
}
await close()

const first = results[0]
const last = results.at(-1)
const ratio = (key) => median(last[key]) / median(first[key])
console.log(
  `growth from ${first.count} to ${last.count} spools (goal at most 3×): click to painted rows ${ratio('open').toFixed(2)}×, ` +
    `sort click ${ratio('sort').toFixed(2)}×; its floor, get_spools alone, ${ratio('fetches').toFixed(2)}×, ` +
    `and the click without that round trip ${ratio('own').toFixed(2)}×`,
)
