document.getElementById("app").textContent = "fixture page \u00e9";
