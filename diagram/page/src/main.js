// Entry of the page bundle: the jQuery plugin "kmap" and the functions the host calls.
import { KMap } from "./kmap.js";
import { openCsvImport, openCsvExport } from "./ui/transfer.js";

function publish(win, kmap) {
    win.loadDiagram = (...args) => kmap.loadDiagram(...args);
    win.selectItem = (item, relation, update) => kmap.selectItem(item, relation, update);
    win.setDatabaseID = (id) => kmap.setDatabaseID(id);
    win.getItemIDFromPoint = (x, y) => kmap.getItemIDFromPoint(x, y);
    win.importCSV = () => openCsvImport(kmap);
    win.winImportCSV = () => openCsvImport(kmap);
    win.exportCSV = () => openCsvExport(kmap);
    win.winExportCSV = () => openCsvExport(kmap);
    win.updateItemsInCategoryGallery = () => kmap.chrome.categories.refresh();
    win.kmapInstance = kmap;
}

const $ = window.jQuery;
if ($) {
    $.fn.kmap = function (options) {
        return this.each(function () {
            if (this.kmap) {
                return;
            }
            const kmap = new KMap(this, options, window);
            this.kmap = kmap;
            publish(window, kmap);
            kmap.start();
        });
    };
}
