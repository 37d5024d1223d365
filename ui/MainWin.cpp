// The preview window arrives with its own change.
