// Starts the page; a file of its own, since the web host allows no inline script.
jQuery(function ($) {
    $("#diagram").kmap({ fullscreen: true, editmode: true, language: "de", imagesdir: "", htmldir: "", scriptextension: "" });
});
