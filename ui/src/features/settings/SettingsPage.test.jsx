import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../../test/fakeBridge'
import { SettingsPage } from './SettingsPage'

function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe('SettingsPage', () => {
  afterEach(() => vi.useRealTimers())

  it('is busy while a backup runs and then shows its name', async () => {
    const pending = deferred()
    const host = installFakeBridge({
      commands: { get_backup_dir_path: () => '/data/backups', create_manual_backup: () => pending.promise },
    })
    const user = userEvent.setup()
    render(<SettingsPage />)
    await user.click(screen.getByRole('button', { name: 'Backup jetzt erstellen' }))
    const busyButton = screen.getByRole('button', { name: 'Erstelle Backup...' })
    expect(busyButton).toBeDisabled()
    fireEvent.click(busyButton)
    expect(host.callsOf('create_manual_backup')).toHaveLength(1)
    await act(async () => pending.resolve('velmora_backup_manuell_20250314_101500.db'))
    expect(screen.getByText('✅ Backup erstellt: velmora_backup_manuell_20250314_101500.db')).toHaveClass('backup-status')
    expect(screen.getByRole('button', { name: 'Backup jetzt erstellen' })).toBeEnabled()
  })

  it('shows a failed backup with the plain error text', async () => {
    installFakeBridge({ commands: { get_backup_dir_path: () => '/b', create_manual_backup: () => { throw 'Datenbank nicht gefunden' } } })
    const user = userEvent.setup()
    render(<SettingsPage />)
    await user.click(screen.getByRole('button', { name: 'Backup jetzt erstellen' }))
    expect(await screen.findByText('❌ Fehler: Datenbank nicht gefunden')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Backup jetzt erstellen' })).toBeEnabled()
  })

  it('copies the path and clears every message two seconds later', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const writeText = vi.fn(() => Promise.resolve())
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const pending = deferred()
    installFakeBridge({ commands: { get_backup_dir_path: () => '/data/backups', create_manual_backup: () => pending.promise } })
    render(<SettingsPage />)
    expect(await screen.findByText('/data/backups')).toHaveClass('backup-path')
    expect(screen.getByText('Backup-Verzeichnis:')).toBeInTheDocument()

    fireEvent.click(screen.getByRole('button', { name: 'Backup jetzt erstellen' }))
    fireEvent.click(screen.getByTitle('Pfad kopieren'))
    expect(writeText).toHaveBeenCalledWith('/data/backups')
    expect(screen.getByText('📋 Pfad in Zwischenablage kopiert')).toBeInTheDocument()
    await act(async () => {
      pending.resolve('b.db')
      vi.advanceTimersByTime(1000)
    })
    expect(screen.getByText('✅ Backup erstellt: b.db')).toBeInTheDocument()
    await act(async () => vi.advanceTimersByTime(1000))
    expect(document.querySelector('.backup-status')).toBeNull()
  })

  it('hides the path section when the folder cannot be loaded; backups still work', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    installFakeBridge({ commands: { get_backup_dir_path: () => { throw 'kein Ordner' }, create_manual_backup: () => 'x.db' } })
    const user = userEvent.setup()
    render(<SettingsPage />)
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Fehler beim Laden des Backup-Pfads:', 'kein Ordner'))
    expect(screen.queryByText('Backup-Verzeichnis:')).not.toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Backup jetzt erstellen' }))
    expect(await screen.findByText('✅ Backup erstellt: x.db')).toBeInTheDocument()
  })
})
