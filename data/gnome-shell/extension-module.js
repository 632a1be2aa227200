// Tarnwhistle's Shell extension for GNOME Shell 45 and later, which load an extension as a
// module whose default export is the extension. The build puts the service below in its place.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

@TW_SERVICE@

export default class TarnwhistleExtension extends Extension {
    enable() {
        this._service = new TarnwhistleService();
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}
