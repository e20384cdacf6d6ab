// Security model: identity, general information and the security objects.
