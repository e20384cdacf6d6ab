(function () {
    // The name attribute, not the property: a field named "name" would
    // stand in for it.
    var attribute = function (node, name) {
        return node.hasAttribute(name) ? node.getAttribute(name) : null;
    };
    var forms = [];
    for (var i = 0; i < document.forms.length; ++i) {
        var form = document.forms[i];
        var elements = [];
        for (var j = 0; j < form.elements.length; ++j) {
            var element = form.elements[j];
            elements.push({
                name: String(element.name || ""),
                value: String(element.value === undefined || element.value === null ? "" : element.value),
                type: String(element.type || ""),
                autocomplete: attribute(element, "autocomplete")
            });
        }
        forms.push({ name: attribute(form, "name") || "", elements: elements });
    }
    return forms;
}())
