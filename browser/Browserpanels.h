// Hooks the browser's three side panels (advanced search, favorites,
// selected documents) and the two favorite dialogs into the results window.
#pragma once

class TFBrowser;
class TFrameAdvSearch;
class TFrameFavorites;
class TFrameTempPanel;

struct QXBrowserPanels {
  TFrameAdvSearch* AdvSearch = nullptr;
  TFrameFavorites* Favorites = nullptr;
  TFrameTempPanel* TempPanel = nullptr;
};

// Makes the panels (children of the browser) and puts them into its side
// panel host; the add-favorite dialog (FAddFavorite, when it exists) gets
// the zone lists and tells the favorites panel to read its tree again. Each
// time the browser is shown the "EditFont" reaches the panels' and dialogs'
// edits. The browser's "Add to favorites" item runs AddToFavorites.
QXBrowserPanels ConnectBrowserPanels(TFBrowser* browser);

// Opens the add-favorite dialog for the browser's current search.
void AddToFavorites(TFBrowser* browser);
