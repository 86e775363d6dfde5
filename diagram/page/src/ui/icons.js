// Names of the icons in "toolbar.png", in sprite order (tools/icons.mjs draws them).
export const TOOLBAR_ICONS = [
    "home", "back", "forward", "layout", "style", "threed", "zoomin", "zoomout", "fit", "filter",
    "bookmark", "undo", "redo", "add", "import", "export", "image", "note", "categories", "edit",
    "delete", "search", "close", "link", "view", "menu", "sidebar", "bold", "italic", "underline",
    "source", "list", "center", "hide", "check", "stretch", "help",
];
