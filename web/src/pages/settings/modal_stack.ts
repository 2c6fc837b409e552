// Open dialogs of the settings page, newest on top: Escape closes only the top one.

export class ModalStack {
  private readonly entries: { close: () => void }[] = [];

  /** Registers an open dialog; the returned function takes it off the stack. */
  push(close: () => void): () => void {
    const entry = { close };
    this.entries.push(entry);
    return () => {
      const at = this.entries.indexOf(entry);
      if (at >= 0) this.entries.splice(at, 1);
    };
  }

  get size(): number {
    return this.entries.length;
  }

  /** Closes the dialog on top; false when none is open. */
  close_top(): boolean {
    const top = this.entries[this.entries.length - 1];
    if (!top) return false;
    top.close();
    return true;
  }
}
