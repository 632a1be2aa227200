// Tarnwhistle's Shell extension for GNOME Shell 43 and 44, which load an extension as a script
// with init(), enable() and disable(). The build puts the service below in its place.
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;

@TW_SERVICE@

class Extension {
    enable() {
        this._service = new TarnwhistleService();
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}

/* exported init */
function init() {
    return new Extension();
}
