// Stand-in for the page code when the C++ build runs without the built pages.
document.body.dataset.window = new URLSearchParams(location.search).get("window") ?? "settings";
