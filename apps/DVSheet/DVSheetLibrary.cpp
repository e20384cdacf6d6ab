// The module functions.
