import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, makeSpool } from '../test/fakeBridge'
import { AppShell } from './AppShell'

function spoolStore(initial = []) {
  const spools = [...initial]
  return {
    spools,
    commands: {
      get_spools: () => spools,
      save_spool: ({ spool }) => {
        const saved = { id: spools.length + 1, name_de: null, price: null, color_code: null, ...spool }
        spools.push(saved)
        return saved
      },
      get_custom_templates: () => [],
    },
  }
}

const header = () => document.querySelector('.top-header')

describe('AppShell', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  it('starts on the overview with "Übersicht" active and "+ Neu" in the header', async () => {
    installFakeBridge(spoolStore().commands)
    render(<AppShell />)
    expect(screen.getByText('Übersicht')).toHaveClass('nav-item', 'active')
    expect(screen.getByText('Bestand (Spulen)')).toBeInTheDocument()
    expect(within(header()).getByRole('button', { name: /\+ Neu/ })).toBeInTheDocument()
    expect(document.querySelector('.sidebar')).toHaveStyle({ width: '200px', minWidth: '200px' })
    expect([...document.querySelectorAll('.nav-item')].map((item) => item.textContent)).toEqual([
      'Übersicht', 'Material', 'Drucke', 'Projekte', 'Protokoll', 'Einstellungen',
    ])
  })

  it.each([
    ['Material', false, 'Materialverwaltung'],
    ['Drucke', true, 'Druckaufträge'],
    ['Projekte', true, 'Hier entsteht die Projektverwaltung.'],
    ['Protokoll', false, 'Hier entsteht der Verlauf deiner Aktivitäten.'],
    ['Einstellungen', false, 'Hier kannst du Velmora konfigurieren.'],
  ])('on "%s" the header menu shows: %s', async (label, hasMenu, pageText) => {
    installFakeBridge({ commands: { ...spoolStore().commands, get_backup_dir_path: () => '/b' } })
    const user = userEvent.setup()
    render(<AppShell />)
    const sidebar = document.querySelector('.sidebar')
    await user.click(within(sidebar).getByText(label))
    expect(within(sidebar).getByText(label)).toHaveClass('active')
    expect(within(document.querySelector('.page-content')).getAllByText(pageText)[0]).toBeInTheDocument()
    expect(header().children).toHaveLength(hasMenu ? 1 : 0)
  })

  it('"Neuer Druck" closes the menu and shows the prints page', async () => {
    installFakeBridge(spoolStore())
    const user = userEvent.setup()
    render(<AppShell />)
    await user.click(screen.getByRole('button', { name: /\+ Neu/ }))
    await user.click(screen.getByText('Neuer Druck'))
    expect(screen.getByRole('heading', { name: 'Druckaufträge' })).toBeInTheDocument()
    expect(screen.queryByText('Neue Spule')).not.toBeInTheDocument()
  })

  it('the menu layer closes the menu', async () => {
    installFakeBridge(spoolStore())
    const user = userEvent.setup()
    render(<AppShell />)
    await user.click(screen.getByRole('button', { name: /\+ Neu/ }))
    await user.click(document.querySelector('.menu-overlay'))
    expect(screen.queryByText('Neue Spule')).not.toBeInTheDocument()
  })

  it('a spool saved through "+ Neu" raises the overview count without a reload', async () => {
    const store = spoolStore([makeSpool({ id: 1, weight_remaining: 10 })])
    const host = installFakeBridge(store)
    const user = userEvent.setup()
    render(<AppShell />)
    await waitFor(() => expect(document.querySelector('.big-number')).toHaveTextContent('1'))
    expect(screen.getByText('Davon 1 fast leer')).toBeInTheDocument()

    await user.click(screen.getByRole('button', { name: /\+ Neu/ }))
    await user.click(screen.getByText('Neue Spule'))
    expect(screen.getByRole('heading', { name: 'Neue Spule hinzufügen' })).toBeInTheDocument()
    await user.type(screen.getByLabelText('Hersteller'), 'Prusament')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))

    await waitFor(() => expect(document.querySelector('.big-number')).toHaveTextContent('2'))
    expect(screen.queryByRole('heading', { name: 'Neue Spule hinzufügen' })).not.toBeInTheDocument()
    const sent = host.callsOf('save_spool')[0].args.spool
    expect(sent).not.toHaveProperty('id')
    expect(sent).toMatchObject({ manufacturer: 'Prusament', type: 'PLA', weight_remaining: 1000 })
  })

  it('a failed save alerts with the JSON error and keeps the editor with its input', async () => {
    const store = spoolStore()
    store.commands.save_spool = () => {
      throw 'invalid args `spool` for command `save_spool`'
    }
    installFakeBridge(store)
    const user = userEvent.setup()
    render(<AppShell />)
    await user.click(screen.getByRole('button', { name: /\+ Neu/ }))
    await user.click(screen.getByText('Neue Spule'))
    await user.type(screen.getByLabelText('Hersteller'), 'X')
    await user.click(screen.getByRole('button', { name: 'Speichern' }))
    await waitFor(() =>
      expect(window.alert).toHaveBeenCalledWith(
        'Fehler beim Speichern: "invalid args `spool` for command `save_spool`"',
      ),
    )
    expect(screen.getByLabelText('Hersteller')).toHaveValue('X')
  })

  it('opens the info window on the "info" event, centred again after a drag', async () => {
    const host = installFakeBridge(spoolStore())
    const user = userEvent.setup()
    render(<AppShell />)
    await waitFor(() => expect(host.listenerCount()).toBe(1))

    act(() => host.emit('menu-event', 'other'))
    expect(screen.queryByText('Version: 0.1.0')).not.toBeInTheDocument()
    act(() => host.emit('menu-event', 'info'))
    const win = screen.getByRole('dialog', { name: 'Info' })
    expect(within(win).getByText('Velmora')).toBeInTheDocument()
    const centred = 'translate(calc(-50% + 0px), calc(-50% + 0px))'
    expect(win.style.transform).toBe(centred)
    expect(win.style.cursor).toBe('grab')

    const overlay = document.querySelector('.modal-overlay')
    fireEvent.mouseDown(win, { clientX: 100, clientY: 100 })
    expect(win.style.cursor).toBe('grabbing')
    fireEvent.mouseMove(overlay, { clientX: 130, clientY: 90 })
    expect(win.style.transform).toBe('translate(calc(-50% + 30px), calc(-50% + -10px))')
    fireEvent.mouseLeave(overlay)
    fireEvent.mouseMove(overlay, { clientX: 300, clientY: 300 })
    expect(win.style.transform).toBe('translate(calc(-50% + 30px), calc(-50% + -10px))')

    await user.click(overlay)
    expect(screen.getByRole('dialog', { name: 'Info' })).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Schließen' }))
    expect(screen.queryByRole('dialog', { name: 'Info' })).not.toBeInTheDocument()

    act(() => host.emit('menu-event', 'info'))
    expect(screen.getByRole('dialog', { name: 'Info' }).style.transform).toBe(centred)
  })

  it('unlistens when unmounted', async () => {
    const host = installFakeBridge(spoolStore())
    const { unmount } = render(<AppShell />)
    await waitFor(() => expect(host.listenerCount()).toBe(1))
    unmount()
    await waitFor(() => expect(host.listenerCount()).toBe(0))
  })

  it('gives the focus back to "+ Neu" when the editor opened from its menu closes', async () => {
    installFakeBridge(spoolStore().commands)
    const user = userEvent.setup()
    render(<AppShell />)
    const newButton = within(header()).getByRole('button', { name: /\+ Neu/ })
    for (const close of [() => user.keyboard('{Escape}'), () => user.click(screen.getByRole('button', { name: 'Abbrechen' }))]) {
      await user.click(newButton)
      await user.click(screen.getByRole('button', { name: 'Neue Spule' }))
      expect(screen.getByRole('dialog')).toBeInTheDocument()
      await close()
      expect(screen.queryByRole('dialog')).toBeNull()
      expect(newButton).toHaveFocus()
    }
  })
})
